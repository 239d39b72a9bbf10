// net_client.cpp — the client state machine and the network step.
//
// The client walks HELLO, TRACK, the rider infos and JOIN, repeating its own
// packet of each state once a second until the server moves it on, then races:
// its state every fourth tick, its gate crossings and look changes as
// acknowledged messages (one in flight at a time, resent every 0.5 s). Only
// datagrams from the server's address and port count; every field read from
// one is checked before use, and its texts lose their control characters.
// Times are game_clock seconds.

#include "net/net_client.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike_gates.h"
#include "platform/vekl.h"
#include "race/race.h"
#include "race/results.h"
#include "race/session.h"
#include "race/state_ring.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/track.h"

// The state decides two things: which server packets the handlers accept, and which packet
// net_send_periodic repeats. A change of state therefore also stops the old packet from being
// repeated.
NetState net_state = NET_CONTACTING;
UdpAddress server_address;
uint32_t client_nonce;
// 0 means no session yet, so the first TRACK may bring any id. After that a TRACK must carry the
// same id, and NEW_SESSION can only raise it.
uint32_t session_id;
int session_time_limit, session_laps, session_gate_drop;
uint8_t server_track_digest[20];
// The newest tick heard from the server in this session. While it is 0, net_clock_update takes the
// next packet's tick as the race clock as well.
uint32_t server_tick;
// Handlers set this to 0 when they change state, so that the next net_step answers at once instead
// of waiting out the rest of NET_SEND_INTERVAL.
double last_send_time;
// Oldest first. Only the head is on its way to the server; the nodes behind it wait until an ACK
// frees it. The list owns its nodes.
ReliableMessage *reliable_head;
// The number the next queued message will get, and the number the next server message must have to
// be acted on. Both start again at 0 in net_reset.
uint32_t reliable_out_seq, reliable_in_seq;
int last_gates_reported;
// The highest slot accepted in this session's rider infos, echoed in the rider acknowledgment.
// RACE_NO_SLOT means none has come yet.
int last_rider_info_slot = RACE_NO_SLOT;

// Filled during the handshake and handed to the session start hook: 0 where no rider was
// announced, 5 for a slot from RIDER_INFO, 1 for the client's own slot from JOIN.
int net_kinds[MAX_RIDERS];
// The pointers in these tables are interned strings, so they are replaced without being freed. An
// empty string stands for the default; they are null only until net_clear_session_tables first
// runs.
const char *net_rider_bike[MAX_RIDERS];
const char *net_rider_gear[MAX_RIDERS];
const char *net_rider_bike_graphics[MAX_RIDERS];
const char *net_rider_wheel_graphics[MAX_RIDERS];
const char *net_rider_helmet[MAX_RIDERS];
char net_rider_number[MAX_RIDERS][NET_NUMBER_SIZE];
const char *net_rider_name[MAX_RIDERS];
// In race ticks of 1/128 second. The client works out its own entry from the echoed tick; the
// entries of remote riders are taken from the server's state packets.
int rider_ping[MAX_RIDERS];

double fake_lag;
// Roughly a percentage: a datagram is dropped when the 15-bit draw is below fake_loss * 327. With
// 10 that is 3270 of 32768 draws, and even 100 lets 68 of 32768 through.
int fake_loss;
int net_receive_cap = NET_RECEIVE_PER_STEP;

// The sender is kept with the bytes because net_receive checks the address only after the datagram
// leaves the queue.
struct FakeLagEntry {
    double arrival;
    uint8_t bytes[NET_PACKET_MAX];
    int length;
    UdpAddress sender;
};

static char server_text[256];
static char password[256];
static NetHooks hooks;
// The simulated loss draws 15 bits, 0..32767, whatever the C library's RAND_MAX.
static int loss_draw_15_bits(void)
{
    return (int)((unsigned)rand() % 32768u);
}
static int (*loss_draw)(void) = loss_draw_15_bits;

static FakeLagEntry *lag_queue;        // a ring of NET_LAG_QUEUE, allocated on first use
// The index of the oldest waiting entry and the number waiting. The next free place is (lag_first
// + lag_count) % NET_LAG_QUEUE.
static int lag_first, lag_count;

static double last_receive_time;       // the server's newest datagram
static int disconnect_tries;
static int bad_packet_logs;            // short packets are logged this many times at most

// ---- the built-in hooks

static int builtin_track_installed(const char *name)
{
    return track_is_installed(name);
}

static const char *builtin_appearance_path(int, const char *, const char *)
{
    // Null makes net_look_path store the empty string, so without a real hook each look stays at
    // its default.
    return nullptr;
}

static void builtin_own_appearance(NetAppearance *out)
{
    memset(out, 0, sizeof *out);
}

static int builtin_no_demo(void)
{
    return 0;
}

static void builtin_session_start(const int *kinds, const char *, int time_limit, int laps, int)
{
    // The demo choice is asked through hooks at the moment of the start, so a caller may replace
    // record_demo alone and keep this start. The track name and gate drop are not passed on.
    session_start(kinds, 0, hooks.record_demo(), time_limit, laps, 0, 1);
}

static int builtin_no_menu(void)
{
    return 0;
}

void net_set_hooks(const NetHooks *given)
{
    // The table is completed in a local copy and stored in one go. A null entry, or a null table,
    // gets the built-in function, which is why the other code calls hooks without testing them.
    NetHooks h;
    memset(&h, 0, sizeof h);
    if (given)
        h = *given;
    if (!h.track_installed)
        h.track_installed = builtin_track_installed;
    if (!h.appearance_path)
        h.appearance_path = builtin_appearance_path;
    if (!h.own_appearance)
        h.own_appearance = builtin_own_appearance;
    if (!h.session_start)
        h.session_start = builtin_session_start;
    if (!h.record_demo)
        h.record_demo = builtin_no_demo;
    if (!h.look_menu_shown)
        h.look_menu_shown = builtin_no_menu;
    hooks = h;
}

const char *net_list_path(const char *const *names, const char *const *paths, int count,
                          const char *name)
{
    if (!names || !paths || !name)
        return nullptr;
    // The match is exact and case-sensitive, null names are skipped, and the first of several
    // equal names wins. The result is the list's own pointer, not the caller's text.
    for (int i = 0; i < count; i++)
        if (names[i] && strcmp(names[i], name) == 0)
            return paths[i];
    return nullptr;
}

static void net_hooks_ready(void)
{
    // One entry is enough to test, since net_set_hooks fills them all together. Hooks set earlier
    // are left alone.
    if (!hooks.session_start)
        net_set_hooks(nullptr);
}

void net_set_loss_draw(int (*draw)(void))
{
    loss_draw = draw ? draw : loss_draw_15_bits;
}

// ---- server text and password

void net_set_server(const char *server)
{
    snprintf(server_text, sizeof server_text, "%s", server ? server : "");
    // An empty text is a server too: the network step says it can't be resolved.
    connect_server = server != nullptr;
}

const char *net_server_text(void)
{
    return connect_server ? server_text : nullptr;
}

void net_set_password(const char *text)
{
    // The whole buffer is cleared first, so a shorter password leaves no tail of a longer one
    // behind it.
    memset(password, 0, sizeof password);
    if (text)
        snprintf(password, sizeof password, "%s", text);
}

int net_password_from_environment(void)
{
    const char *text = getenv("ZELVO_PASSWORD");
    if (!text)
        return 0;
    net_set_password(text);
    return 1;
}

int net_has_password(void)
{
    return password[0] != 0;
}

// ---- sending

// Sends one datagram to the server; a failure with a name is shown.
static int net_send(const void *bytes, int length)
{
    int sent = udp_send(net_socket, bytes, length, &server_address);
    if (sent < 0 && udp_error_name) {
        char line[128];
        snprintf(line, sizeof line, "sendto error (%.100s)", udp_error_name);
        msg_print(line);
    }
    return sent;
}

// Sends and, when it went out, shows text (which may be null).
static void net_send_shown(const void *bytes, int length, const char *text)
{
    if (net_send(bytes, length) >= 0 && text)
        msg_print(text);
}

static void net_send_connect(void)
{
    uint8_t packet[NET_CONNECT_SIZE];
    // This packet only says whether there is a password. The proof has to wait for
    // net_send_client_info, because it is computed from the nonce that HELLO brings.
    net_write_connect(packet, net_has_password());
    net_send_shown(packet, sizeof packet, "Contacting server\n");
}

static void net_send_disconnect_packet(const char *text)
{
    uint8_t packet[NET_DISCONNECT_SIZE];
    net_write_disconnect(packet, (uint32_t)client_slot, client_nonce);
    net_send_shown(packet, sizeof packet, text);
}

void net_send_client_info(void)
{
    // This function can be called from outside net_step, so it can't count on the hooks being
    // filled already.
    net_hooks_ready();
    NetAppearance look;
    hooks.own_appearance(&look);
    char text[NET_CLIENT_INFO_TEXT];
    net_format_rider_info(text, sizeof text, &look);
    uint8_t proof[4];
    // The packet carries four bytes derived from the password and the server's nonce, not the
    // password text itself. A new nonce therefore needs a new proof.
    net_password_proof(password, client_nonce, proof);
    uint8_t packet[NET_CLIENT_INFO_HEAD + NET_CLIENT_INFO_TEXT];
    int length = net_write_client_info(packet, (uint32_t)client_slot, client_nonce, proof, text);
    memset(proof, 0, sizeof proof);
    net_send_shown(packet, length, "Sending client info\n");
    // The packet holds the current look, so no separate MSG_INFO is needed for changes made up to
    // now.
    rider_info_dirty = 0;
}

static Bike *net_own_bike(void)
{
    // Callers get null both for a slot outside the table, as before HELLO, and for a slot without
    // a bike, so one test covers both.
    if (client_slot < 0 || client_slot >= MAX_RIDERS)
        return nullptr;
    return bike_slots[client_slot];
}

void net_send_state(void)
{
    Bike *bike = net_own_bike();
    if (race_slot == RACE_NO_SLOT || client_slot == RACE_NO_SLOT || !bike)
        return;
    // The race tick sets the rate, not game_clock: net_step comes here on each racing step, and
    // only ticks divisible by STATE_SEND_PERIOD go out.
    if (race_clock.tick % STATE_SEND_PERIOD != 0)
        return;
    uint8_t state[PACKED_STATE_SIZE], packet[NET_STATE_SIZE];
    bike_pack_state(bike, state);
    net_write_state(packet, (uint32_t)client_slot, client_nonce, session_id, server_tick,
                    (uint32_t)race_clock.tick, state);
    net_send(packet, sizeof packet);
}

void net_queue_reliable(int subtype, const void *body, int length)
{
    if (net_socket < 0) {
        msg_print("Not connected to server");
        return;
    }
    ReliableMessage *node = (ReliableMessage *)mem_alloc(sizeof *node);
    // Zeroing also sets resend_time to 0, which makes the message due as soon as it reaches the
    // head of the queue.
    memset(node, 0, sizeof *node);
    node->sequence = reliable_out_seq++;
    // The whole packet is built now, with the slot, nonce and sequence of this moment, so each
    // resend is the same bytes. The caller's body may be a local buffer.
    node->length = net_write_reliable(node->bytes, (uint32_t)client_slot, client_nonce,
                                      node->sequence, subtype, body, length);
    // Appending at the tail keeps the queue in sequence order, which the server needs if it
    // accepts messages in order as this client does. The pointer to a pointer makes an empty list
    // no special case.
    ReliableMessage **tail = &reliable_head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
}

void net_send_chat(const char *text)
{
    if (!text)
        return;
    // Longer text is cut at NET_CHAT_MAX bytes. The length leaves out the terminating zero.
    int length = (int)strlen(text);
    net_queue_reliable(MSG_CHAT, text, length < NET_CHAT_MAX ? length : NET_CHAT_MAX);
}

static void net_free_messages(void)
{
    while (reliable_head) {
        ReliableMessage *next = reliable_head->next;
        free(reliable_head);
        reliable_head = next;
    }
}

// ---- reset and disconnect

void net_reset(void)
{
    // After this net_step does nothing until net_set_server is called again, because
    // connect_server is 0. The password, the hooks and the memory of the lag queue outlive a
    // reset.
    if (net_socket >= 0)
        udp_close(net_socket);
    net_socket = -1;
    connect_server = 0;
    server_text[0] = 0;
    net_state = NET_CONTACTING;
    session_id = 0;
    rider_info_dirty = 0;
    server_tick_estimate = 0;
    server_tick = 0;
    last_gates_reported = 0;
    client_slot = RACE_NO_SLOT;
    client_nonce = 0;
    reliable_in_seq = 0;
    reliable_out_seq = 0;
    last_send_time = 0;
    session_time_limit = session_laps = session_gate_drop = 0;
    server_gate_drop_tick = 0;
    race_slot = RACE_NO_SLOT;
    disconnect_tries = 0;
    lag_first = lag_count = 0;
    net_free_messages();
}

void net_disconnect(void)
{
    // The goodbye has to go first: net_reset closes the socket and clears the slot and nonce the
    // packet carries.
    if (net_socket >= 0)
        net_send_disconnect_packet("Disconnecting\n");
    net_reset();
}

static void net_enter_disconnecting(void)
{
    net_state = NET_DISCONNECTING;
    last_send_time = 0;
    disconnect_tries = 0;
}

void net_request_restart(void)
{
    if (net_socket < 0 || net_state != NET_RACING)
        return;
    uint8_t packet[NET_RESTART_REQUEST_SIZE];
    net_write_restart_request(packet, (uint32_t)client_slot, client_nonce);
    net_send_shown(packet, sizeof packet, "Requesting restart\n");
}

void net_request_disconnect(void)
{
    // In this state no HELLO has been accepted, so there is no slot or nonce to say goodbye with,
    // and the connection is dropped on the spot. In later states net_step sends the goodbyes and
    // then resets.
    if (net_state == NET_CONTACTING) {
        msg_print("Disconnected\n");
        net_reset();
        return;
    }
    net_state = NET_DISCONNECTING;
    disconnect_tries = 0;
}

void net_shutdown(void)
{
    // The order matters: the goodbye needs the open socket, net_reset then closes it, and
    // udp_cleanup comes last, when no socket is left in use.
    net_disconnect();
    free(lag_queue);
    lag_queue = nullptr;
    memset(password, 0, sizeof password);
    udp_cleanup();
}

// ---- receiving

static void net_log_short(const char *what, int length)
{
    if (bad_packet_logs < 32) {
        bad_packet_logs++;
        vekl_log("Short %s packet from server (%d bytes)\n", what, length);
    }
}

// One datagram through the simulated lag and loss queue; -1 when none is due.
static int net_receive_lagged(uint8_t *buffer, UdpAddress *from)
{
    if (!lag_queue)
        lag_queue = (FakeLagEntry *)mem_alloc(sizeof(FakeLagEntry) * NET_LAG_QUEUE);
    // The socket is emptied into the ring first, so that arrival is stamped near the real time of
    // receipt. When the ring is full, further datagrams stay in the socket for a later call.
    while (lag_count < NET_LAG_QUEUE) {
        FakeLagEntry *entry = &lag_queue[(lag_first + lag_count) % NET_LAG_QUEUE];
        // The same cap as without lag: a datagram over UDP_RECEIVE_MAX is lost.
        int length = udp_receive(net_socket, entry->bytes, UDP_RECEIVE_MAX, &entry->sender);
        if (length < 0) {
            if (udp_error_name)
                msg_print(udp_error_name);
            break;
        }
        entry->length = length;
        entry->arrival = game_clock;
        // A lost datagram is not counted, so the next one received overwrites its place in the
        // ring.
        if (loss_draw() < fake_loss * 327)
            continue;
        lag_count++;
    }
    if (lag_count == 0)
        return -1;
    FakeLagEntry *oldest = &lag_queue[lag_first];
    // Only the oldest entry is tested, which keeps the order of arrival. The comparison is strict:
    // even with fake_lag at 0, a datagram waits until game_clock has moved past its arrival.
    if (!(oldest->arrival + fake_lag < game_clock))
        return -1;
    int length = oldest->length;
    memcpy(buffer, oldest->bytes, (size_t)length);
    *from = oldest->sender;
    lag_first = (lag_first + 1) % NET_LAG_QUEUE;
    lag_count--;
    return length;
}

static void net_clear_session_tables(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        net_kinds[s] = 0;
        net_rider_bike[s] = net_rider_gear[s] = net_rider_bike_graphics[s] = "";
        net_rider_wheel_graphics[s] = net_rider_helmet[s] = net_rider_name[s] = "";
        net_rider_number[s][0] = 0;
        // Ticks may start low again in a new session. Without this zero, net_apply_state_entry
        // would drop the new states as older than those of the last race.
        last_state_tick[s] = 0;
        rider_ping[s] = 0;
        memset(&net_riders[s], 0, sizeof net_riders[s]);
    }
    race_ring_reset();
}

// An appearance name from a server as a local texture path: only entries of
// the game's own lists are ever used; anything else gives the default.
static const char *net_look_path(int list, const char *bike, const char *name)
{
    const char *path = name && *name ? hooks.appearance_path(list, bike, name) : nullptr;
    return util_intern(path ? path : "");
}

// What the session start reads: null for every default.
static const char *net_or_null(const char *text)
{
    return text && *text ? text : nullptr;
}

static void net_publish_rider(int slot)
{
    NetRiderInfo *r = &net_riders[slot];
    // The number is copied, while the other fields share the interned strings of the tables. Run
    // this again after a table changes, or net_riders keeps the old look.
    snprintf(r->number, sizeof r->number, "%s", net_rider_number[slot]);
    r->model = net_or_null(net_rider_bike[slot]);
    r->body_texture = net_or_null(net_rider_gear[slot]);
    r->head_texture = net_or_null(net_rider_helmet[slot]);
    r->bike_texture = net_or_null(net_rider_bike_graphics[slot]);
    r->wheels_texture = net_or_null(net_rider_wheel_graphics[slot]);
}

static void net_parse_rider_info(int slot, const char *received)
{
    // A private copy, because splitting works on writable text and the packet must stay as it was.
    // The fields point into it, so whatever is kept has to be interned or copied out.
    char text[NET_PACKET_MAX];
    snprintf(text, sizeof text, "%s", received);
    NetRiderInfoFields fields;
    net_split_rider_info(text, &fields);
    const char *bike = fields.field[0];
    // The bike comes before the looks, since their paths are looked up with the bike just stored.
    // A missing field leaves the table as it was; an unknown bike becomes the default.
    if (bike)
        net_rider_bike[slot] = util_intern(bike_info_find(bike) ? bike : "");
    const char *look[4] = {fields.field[1], fields.field[2], fields.field[3], fields.field[4]};
    const char **tables[4] = {net_rider_gear, net_rider_bike_graphics, net_rider_wheel_graphics,
                              net_rider_helmet};
    const int lists[4] = {NET_LIST_GEAR, NET_LIST_BIKE_GRAPHICS, NET_LIST_WHEEL_GRAPHICS,
                          NET_LIST_HELMET};
    for (int i = 0; i < 4; i++)
        if (look[i])
            tables[i][slot] = net_look_path(lists[i], net_rider_bike[slot], look[i]);
    if (fields.number) {
        snprintf(net_rider_number[slot], NET_NUMBER_SIZE, "%s", fields.number);
        net_strip_controls(net_rider_number[slot]);
    }
    if (fields.name) {
        // No longer than a name the game itself sends: the pool keeps every
        // name it was ever given.
        char name[64];
        snprintf(name, sizeof name, "%s", fields.name);
        net_strip_controls(name);
        net_rider_name[slot] = util_intern(name);
    }
    net_publish_rider(slot);
}

// A server text as a message line: control characters removed, one line feed.
static void net_show_server_text(const char *received)
{
    char text[NET_PACKET_MAX + 1];
    // The limit is one less than the buffer, so at most NET_PACKET_MAX - 1 characters are kept and
    // the line feed and final zero still fit.
    snprintf(text, NET_PACKET_MAX, "%s", received);
    int length = net_strip_controls(text);
    text[length] = '\n';
    text[length + 1] = 0;
    msg_print(text);
}

static int net_track_name_safe(const char *name)
{
    // The name must be a single path component, so it can't lead to another directory. This is
    // tested before the name is given to the track_installed hook.
    return *name && !strchr(name, '/') && !strchr(name, '\\') && strcmp(name, ".") &&
           strcmp(name, "..");
}

static void net_handle_hello(const uint8_t *packet, int length)
{
    NetHello hello;
    if (!net_read_hello(packet, length, &hello)) {
        net_log_short("HELLO", length);
        return;
    }
    // Once a HELLO has been accepted, a repeated one is ignored, so the slot and nonce stay fixed
    // for the whole connection.
    if (net_state != NET_CONTACTING || hello.slot >= MAX_RIDERS)
        return;
    // These are stored before the version is looked at, because the goodbye sent on a mismatch
    // carries them too.
    client_slot = (int)hello.slot;
    client_nonce = hello.nonce;
    if (hello.version == NET_PROTOCOL_VERSION) {
        net_state = NET_SEND_INFO;
        last_send_time = 0;
    } else {
        msg_print("Server version does not match client version\n");
        net_enter_disconnecting();
    }
}

static void net_handle_track(const uint8_t *packet, int length)
{
    NetTrack track;
    if (!net_read_track(packet, length, &track)) {
        net_log_short("TRACK", length);
        return;
    }
    // TRACK is expected after the client info or after a restart acknowledgment. A repeat that
    // comes once the state is NET_TRACK_ACK is dropped, and the periodic acknowledgment answers
    // it.
    if (net_state != NET_SEND_INFO && net_state != NET_RESTART_ACK)
        return;
    if (track.session != session_id && session_id != 0)
        return;
    session_id = track.session;
    session_time_limit = (int)track.time_limit;
    session_laps = (int)track.laps;
    session_gate_drop = (int)track.gate_drop;
    server_gate_drop_tick = session_gate_drop;
    memcpy(server_track_digest, track.digest, 20);
    if (!net_track_name_safe(track.name) || !hooks.track_installed(track.name)) {
        char name[160];
        snprintf(name, sizeof name, "%.150s", track.name);
        net_strip_controls(name);
        char line[200];
        snprintf(line, sizeof line, "Can't find track '%.150s'\n", name);
        msg_print(line);
        net_enter_disconnecting();
        return;
    }
    server_track_name = util_intern(track.name);
    net_state = NET_TRACK_ACK;
    last_send_time = 0;
    // All that belongs to the previous race is forgotten before the first rider info arrives. Any
    // of these values left over would make the new session's slots, ticks or gate counts look old.
    net_clear_session_tables();
    server_tick = 0;
    race_slot = RACE_NO_SLOT;
    last_rider_info_slot = RACE_NO_SLOT;
    server_tick_estimate = 0;
    last_gates_reported = 0;
}

static int net_in_rider_phase(void)
{
    return net_state == NET_TRACK_ACK || net_state == NET_RIDER_ACK;
}

static void net_handle_rider_info(const uint8_t *packet, int length)
{
    NetRiderInfoPacket info;
    if (!net_read_rider_info(packet, length, &info)) {
        net_log_short("RIDER_INFO", length);
        return;
    }
    if (!net_in_rider_phase() || info.session != session_id || info.slot >= MAX_RIDERS)
        return;
    int slot = (int)info.slot;
    // Slots must rise, though gaps are allowed: after slot 3, another 3 is taken as a repeat and
    // dropped, while 5 is accepted. The repeated acknowledgment tells the server how far the
    // client is.
    if (last_rider_info_slot != RACE_NO_SLOT && slot <= last_rider_info_slot)
        return;
    net_parse_rider_info(slot, info.text);
    last_rider_info_slot = slot;
    net_kinds[slot] = 5;
    net_state = NET_RIDER_ACK;
    last_send_time = 0;
}

static void net_handle_join(const uint8_t *packet, int length)
{
    NetJoin join;
    if (!net_read_join(packet, length, &join)) {
        net_log_short("JOIN", length);
        return;
    }
    if (!net_in_rider_phase() || join.session != session_id)
        return;
    // client_slot is a valid index here: net_handle_datagram drops JOIN while there is no slot,
    // and net_handle_hello accepts only slots below MAX_RIDERS.
    net_kinds[client_slot] = 1;
    net_parse_rider_info(client_slot, join.text);
    // An out-of-range value means no race slot. The client then sends no states or gates and does
    // not pose the remote bikes, but it still records their states in the ring.
    race_slot = join.race_slot < MAX_RIDERS ? (int)join.race_slot : RACE_NO_SLOT;
    hooks.session_start(net_kinds, server_track_name, session_time_limit, session_laps,
                        session_gate_drop);
    net_state = NET_READY;
    last_send_time = 0;
    // The digests are compared after the start hook has run, so track_digest is read as the hook
    // left it. On a mismatch the NET_READY just set is replaced by disconnecting.
    if (memcmp(server_track_digest, track_digest, 20) != 0) {
        char line[200];
        snprintf(line, sizeof line,
                 "Client track modified - does not match server's track (%.100s)\n",
                 server_track_name ? server_track_name : "");
        msg_print(line);
        net_enter_disconnecting();
    }
}

static int net_in_race_phase(void)
{
    return net_state == NET_READY || net_state == NET_RACING;
}

static void net_show_race_length(void)
{
    char line[64];
    if (race_clock.time_limit_ticks <= 0) {
        snprintf(line, sizeof line, "%d laps\n", race_clock.laps);
    } else {
        // There are 128 ticks to a second, and the 0.5 rounds to the nearest minute: 38400 ticks
        // are 300 seconds, which gives 5.
        int minutes = (int)(race_clock.time_limit_ticks * (1.0 / 128) / 60 + 0.5);
        if (race_clock.laps <= 0)
            snprintf(line, sizeof line, "%d minutes\n", minutes);
        else
            snprintf(line, sizeof line, "%d minutes + %d laps\n", minutes, race_clock.laps);
    }
    msg_print(line);
}

static void net_clock_update(uint32_t packet_tick)
{
    // The first tick of a session sets the race clock; later ones change only the server's side.
    // The mask drops the top bit so that the value stays non-negative as an int.
    if (server_tick == 0)
        race_clock.tick = (int)(packet_tick & 0x7FFFFFFF);
    // Datagrams can arrive out of order, so an older tick must not turn the server clock back.
    if (packet_tick > server_tick) {
        server_tick = packet_tick;
        server_tick_estimate = (int)(packet_tick & 0x7FFFFFFF);
    }
    // The first CLOCK or STATES packet of the session is what starts racing, so the race length is
    // shown once.
    if (net_state != NET_RACING) {
        net_show_race_length();
        net_state = NET_RACING;
    }
}

static void net_set_own_ping(uint32_t echo)
{
    // An echo of 0 carries no measurement. Otherwise the ping is the race ticks since the echoed
    // one: tick 1000 with echo 980 gives 20, about 156 ms.
    if (echo != 0 && client_slot < MAX_RIDERS)
        rider_ping[client_slot] = (int)((uint32_t)race_clock.tick - echo);
}

static void net_handle_clock(const uint8_t *packet, int length)
{
    NetClock clock;
    if (!net_read_clock(packet, length, &clock)) {
        net_log_short("CLOCK", length);
        return;
    }
    if (!net_in_race_phase() || clock.session != session_id)
        return;
    net_set_own_ping(clock.echo);
    net_clock_update(clock.server_tick);
}

int net_state_steps(uint32_t tick, uint32_t previous)
{
    // The difference is unsigned, so a tick below previous wraps to a huge number and ends at the
    // cap. Equal ticks give 1, and 104 after 100 gives 4 unless the cap is lower.
    uint32_t delta = tick - previous;
    if (delta < 1)
        return 1;
    return delta > BIKE_MAX_STATE_STEPS ? BIKE_MAX_STATE_STEPS : (int)delta;
}

static void net_apply_state_entry(const NetStateEntry *entry)
{
    int slot = (int)entry->slot;
    if (slot >= MAX_RIDERS || rider_kinds[slot] != RIDER_REMOTE || !bike_slots[slot])
        return;
    // Repeated and late states are dropped, so a bike is not moved back to an older position.
    if (!(entry->tick > (uint32_t)last_state_tick[slot]))
        return;
    // The step count needs the previous tick, so this must run before last_state_tick is updated
    // below.
    if (race_slot != RACE_NO_SLOT)
        bike_unpack_state(bike_slots[slot], entry->state, PACKED_STATE_VERSION,
                          net_state_steps(entry->tick, (uint32_t)last_state_tick[slot]));
    rider_ping[slot] = (int)entry->ping;
    last_state_tick[slot] = (int)entry->tick;
    race_ring_push(slot, (int)entry->tick, entry->state);
}

static void net_handle_states(const uint8_t *packet, int length)
{
    NetStatesHead head;
    if (!net_read_states_head(packet, length, &head)) {
        net_log_short("STATES", length);
        return;
    }
    if (!net_in_race_phase() || head.session != session_id)
        return;
    if (race_slot != RACE_NO_SLOT) {
        // the bikes these entries will pose, readied together
        Bike *bikes[MAX_RIDERS];
        const uint8_t *states[MAX_RIDERS];
        int n = 0;
        // The tests match those in net_apply_state_entry, so the bikes readied are those the
        // second pass will pose. last_state_tick does not change here, so a slot named twice is
        // gathered twice; the limit on n keeps the arrays in bounds.
        for (uint32_t i = 0; i < head.count && n < MAX_RIDERS; i++) {
            NetStateEntry entry;
            if (!net_read_state_entry(packet, length, (int)i, &entry))
                break;
            int slot = (int)entry.slot;
            if (slot >= MAX_RIDERS || rider_kinds[slot] != RIDER_REMOTE || !bike_slots[slot] ||
                !(entry.tick > (uint32_t)last_state_tick[slot]))
                continue;
            bikes[n] = bike_slots[slot];
            states[n] = entry.state;
            n++;
        }
        bike_prepare_states(bikes, states, n, PACKED_STATE_VERSION);
    }
    for (uint32_t i = 0; i < head.count; i++) {
        NetStateEntry entry;
        // Entries before the short one have already been applied and stay so, but the packet's
        // server tick is not used.
        if (!net_read_state_entry(packet, length, (int)i, &entry)) {
            vekl_log("State packet too small (%d bytes for %u entries)\n", length, head.count);
            msg_print("State packet too small");
            return;
        }
        net_apply_state_entry(&entry);
        net_set_own_ping(head.echo);
    }
    net_clock_update(head.server_tick);
}

static void net_handle_new_session(const uint8_t *packet, int length)
{
    uint32_t id;
    if (!net_read_new_session(packet, length, &id)) {
        net_log_short("NEW_SESSION", length);
        return;
    }
    // The new id is stored at once, so packets of the old race no longer match and the coming
    // TRACK does. A repeat of the same notice fails the greater-than test.
    if (net_in_race_phase() && id > session_id) {
        session_id = id;
        net_state = NET_RESTART_ACK;
    }
}

static void net_apply_gates(const NetReliable *message)
{
    NetGatesHead head;
    if (!net_read_gates_head(message, &head) || head.session != session_id)
        return;
    int limit = bike_gate_position_limit();
    for (uint32_t i = 0; i < head.count; i++) {
        NetGateEntry entry;
        if (!net_read_gate_entry(message, (int)i, &entry))
            break;
        // The client's own gates are counted locally and reported by net_report_gates, so the
        // server's copy of them is skipped.
        if (entry.slot >= MAX_RIDERS || (int)entry.slot == client_slot)
            continue;
        Bike *bike = bike_slots[entry.slot];
        // The race bounds the gate list; an index beyond it is a lie.
        if (!bike || entry.index >= (uint32_t)limit)
            continue;
        bike_set_gate_time(bike, (int)entry.index, (int)entry.tick);
        // The index counts from 0 and the number passed from 1: crossing index 4 means 5 gates
        // passed. net_report_gates makes the opposite conversion.
        bike_set_gates_passed(bike, (int)entry.index + 1);
    }
    results_update_standings();
}

static void net_handle_reliable(const uint8_t *packet, int length)
{
    NetReliable message;
    if (!net_read_reliable(packet, length, &message)) {
        net_log_short("RELIABLE", length);
        return;
    }
    uint8_t ack[NET_ACK_SIZE];
    // The acknowledgment goes out before the sequence test, since a repeat may mean the earlier
    // one was lost. With 7 expected, a second 6 is acknowledged again but not acted on.
    net_write_ack(ack, (uint32_t)client_slot, client_nonce, message.sequence);
    net_send(ack, sizeof ack);
    if (message.sequence != reliable_in_seq)
        return;
    // The number moves on for unknown subtypes as well; otherwise one of them would block each
    // later message.
    reliable_in_seq++;
    if (message.subtype == MSG_CHAT)
        net_show_server_text((const char *)message.body);
    else if (message.subtype == MSG_GATES)
        net_apply_gates(&message);
}

static void net_handle_ack(const uint8_t *packet, int length)
{
    uint32_t sequence;
    if (!net_read_ack(packet, length, &sequence)) {
        net_log_short("ACK", length);
        return;
    }
    // Only the head has been sent, so only its number can match, and a repeated ACK finds a
    // different head or none. The next message is due at once and goes out later in the same
    // net_step.
    if (reliable_head && reliable_head->sequence == sequence) {
        ReliableMessage *next = reliable_head->next;
        free(reliable_head);
        reliable_head = next;
    }
}

void net_handle_datagram(const uint8_t *packet, int length)
{
    int type = net_packet_type(packet, length);
    // The types left out can be handled before a HELLO has been accepted. The rest depend on the
    // client's slot, and some use it as an array index.
    int needs_slot = type != PKT_FULL && type != PKT_HELLO && type != PKT_DISCONNECT &&
                     type != PKT_TEXT && type != PKT_RELIABLE && type != PKT_ACK;
    if (needs_slot && client_slot == RACE_NO_SLOT)
        return;
    switch (type) {
    case PKT_FULL: msg_print("Server is full\n"); break;
    case PKT_HELLO: net_handle_hello(packet, length); break;
    case PKT_TRACK: net_handle_track(packet, length); break;
    case PKT_RIDER_INFO: net_handle_rider_info(packet, length); break;
    case PKT_JOIN: net_handle_join(packet, length); break;
    case PKT_CLOCK: net_handle_clock(packet, length); break;
    case PKT_STATES: net_handle_states(packet, length); break;
    case PKT_NEW_SESSION: net_handle_new_session(packet, length); break;
    case PKT_DISCONNECT:
        msg_print("Disconnected\n");
        net_reset();
        break;
    case PKT_TEXT:
        // The text starts after the type byte and ends at the zero net_receive puts behind the
        // datagram. The client then leaves, whatever the text says.
        net_show_server_text((const char *)packet + 1);
        net_enter_disconnecting();
        break;
    case PKT_RELIABLE: net_handle_reliable(packet, length); break;
    case PKT_ACK: net_handle_ack(packet, length); break;
    default: break;   // RESTART, the client's own types and unknown ones
    }
}

void net_receive(void)
{
    static uint8_t packet[NET_PACKET_MAX];
    // The socket is tested on each pass because a handler may call net_reset and close it. The cap
    // counts datagrams from other senders too, so a flood can't hold up the step.
    for (int handled = 0; net_socket >= 0 && handled < net_receive_cap; handled++) {
        UdpAddress from;
        int length;
        if (fake_lag == 0 && fake_loss == 0) {
            length = udp_receive(net_socket, packet, UDP_RECEIVE_MAX, &from);
            if (length < 0 && udp_error_name)
                msg_print(udp_error_name);
        } else {
            length = net_receive_lagged(packet, &from);
        }
        if (length < 0)
            break;
        // This comes before the time stamp below, so datagrams from elsewhere don't keep a silent
        // server from timing out.
        if (!udp_same_address(&from, &server_address))
            continue;
        last_receive_time = game_clock;
        // Handlers read texts as C strings, so the datagram needs an end. UDP_RECEIVE_MAX must
        // stay below NET_PACKET_MAX for this byte to fit.
        packet[length] = 0;
        net_handle_datagram(packet, length);
    }
}

// ---- the step

static int net_start(void)
{
    // On failure connect_server is cleared, so the next net_step does not try, and print the
    // message, again. A new attempt needs net_set_server.
    if (!udp_resolve(&server_address, server_text, NET_DEFAULT_PORT)) {
        msg_print("Can't resolve address\n");
        connect_server = 0;
        return 0;
    }
    net_socket = udp_open();
    if (net_socket < 0) {
        msg_print("Can't create socket\n");
        connect_server = 0;
        return 0;
    }
    net_state = NET_CONTACTING;
    // The first connect packet is sent below, so the next is due one full interval from now. The
    // receive time starts here too, before the server has said anything.
    last_send_time = game_clock;
    last_receive_time = game_clock;
    // A null name means the tables have never been filled. They are given empty strings here so
    // that later code does not meet null pointers.
    if (!net_rider_name[0])
        net_clear_session_tables();
    net_send_connect();
    return 1;
}

static void net_push_own_state(void)
{
    Bike *bike = net_own_bike();
    if (race_slot >= MAX_RIDERS || !bike)
        return;
    // net_step can run more than once in a race tick; this keeps a tick from being stored twice in
    // the ring.
    if (state_ring.ticks[client_slot][state_ring.head[client_slot]] == race_clock.tick)
        return;
    uint8_t state[PACKED_STATE_SIZE];
    bike_pack_state(bike, state);
    race_ring_push(client_slot, race_clock.tick, state);
}

static void net_resend_reliable(void)
{
    if (reliable_head && game_clock > reliable_head->resend_time) {
        // The first sending takes this path too, since a queued message starts with resend_time 0.
        // The next one is set before sending, so a failed send is also retried only after the
        // interval.
        reliable_head->resend_time = game_clock + RELIABLE_RESEND_INTERVAL;
        net_send(reliable_head->bytes, reliable_head->length);
    }
}

static void net_report_gates(void)
{
    Bike *bike = net_own_bike();
    if (client_slot == RACE_NO_SLOT || race_slot == RACE_NO_SLOT || !bike)
        return;
    int passed = bike_get_gates_passed(bike);
    // Only the latest crossing is reported: if the count goes from 3 to 5 between two steps, one
    // message with index 4 is queued, and it implies the earlier gates.
    if (passed == last_gates_reported)
        return;
    last_gates_reported = passed;
    uint8_t body[12];
    net_write_gates_body(body, session_id, (uint32_t)(passed - 1),
                         (uint32_t)bike_get_gate_time(bike, passed - 1));
    net_queue_reliable(MSG_GATES, body, sizeof body);
}

static void net_send_info_update(void)
{
    // While the look menu is open the change stays marked, so the look is sent once, after the
    // menu closes, and not for each choice tried.
    if (!rider_info_dirty || hooks.look_menu_shown())
        return;
    NetAppearance look;
    hooks.own_appearance(&look);
    char text[NET_INFO_TEXT];
    int length = net_format_rider_info(text, sizeof text, &look);
    net_queue_reliable(MSG_INFO, text, length);
    // The flag can be cleared at once because the queue resends the message until it is
    // acknowledged.
    rider_info_dirty = 0;
}

// A server that has gone silent: a racing client gives up with a message,
// and a goodbye nobody answers stops after a few tries.
static int net_check_dead_server(void)
{
    if (net_state == NET_DISCONNECTING) {
        // The last goodbye is given a full interval to be answered before the client closes by
        // itself.
        if (disconnect_tries >= NET_DISCONNECT_TRIES &&
            !(last_send_time + NET_SEND_INTERVAL > game_clock)) {
            msg_print("Disconnected\n");
            net_reset();
            return 1;
        }
        return 0;
    }
    // A client still contacting is left out, so it goes on calling a server that has not started
    // yet. For the others each datagram from the server starts the wait again.
    if (net_state != NET_CONTACTING && game_clock - last_receive_time > NET_SERVER_TIMEOUT) {
        msg_print("Server not responding\n");
        net_disconnect();
        return 1;
    }
    return 0;
}

static void net_send_periodic(void)
{
    // One buffer serves all the packets written here, so NET_RIDER_ACK_SIZE must not be smaller
    // than the track, ready or restart sizes.
    uint8_t packet[NET_RIDER_ACK_SIZE];
    uint32_t slot = (uint32_t)client_slot;
    char line[64];
    switch (net_state) {
    case NET_CONTACTING: net_send_connect(); break;
    case NET_SEND_INFO: net_send_client_info(); break;
    case NET_TRACK_ACK:
        net_write_track_ack(packet, slot, client_nonce, session_id);
        net_send_shown(packet, NET_TRACK_ACK_SIZE, "Sending track acknowledgment\n");
        break;
    case NET_RIDER_ACK:
        net_write_rider_ack(packet, slot, client_nonce, session_id, (uint32_t)last_rider_info_slot);
        snprintf(line, sizeof line, "Sending bike acknowledgment %d\n", last_rider_info_slot);
        net_send_shown(packet, NET_RIDER_ACK_SIZE, line);
        break;
    case NET_READY:
        net_write_ready(packet, slot, client_nonce, session_id);
        net_send(packet, NET_READY_SIZE);
        break;
    case NET_RACING:
        // Racing comes here on each step, not once a second. Each of these three calls decides for
        // itself whether there is something to send.
        net_report_gates();
        net_send_state();
        net_send_info_update();
        break;
    case NET_RESTART_ACK:
        net_write_restart_ack(packet, slot, client_nonce, session_id);
        net_send_shown(packet, NET_RESTART_ACK_SIZE, "Sending restart\n");
        break;
    case NET_DISCONNECTING:
        disconnect_tries++;
        net_send_disconnect_packet("Disconnecting\n");
        break;
    }
}

void net_advance_clock(void)
{
    // 0 means no server tick has been heard yet, so there is nothing to advance. Between packets
    // the estimate grows by one per net_step, and net_clock_update sets it right when a newer tick
    // arrives.
    if (server_tick_estimate > 0 && server_tick_estimate < INT_MAX)
        server_tick_estimate++;   // a server clock at the top of its range stops there
}

void net_step(void)
{
    if (!connect_server)
        return;
    net_hooks_ready();
    if (net_socket < 0 && !net_start())
        return;
    net_advance_clock();
    net_push_own_state();
    net_receive();
    // A handler may have ended the connection, so the socket is tested again before anything is
    // sent.
    if (net_socket < 0)
        return;
    if (net_check_dead_server())
        return;
    // This stands before the interval test because queued messages have their own, shorter resend
    // time and must go out in states that send only once a second.
    net_resend_reliable();
    if (net_state != NET_RACING && last_send_time + NET_SEND_INTERVAL > game_clock)
        return;
    last_send_time = game_clock;
    net_send_periodic();
}
