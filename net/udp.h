// udp.h — non-blocking IPv4 datagram sockets for the multiplayer client.
//
// A server text "host[:port]" becomes an address; one socket is opened without
// binding (the system picks the local port at the first send); sends and
// receives move single datagrams and never block. Failures leave a short error
// name in udp_error_name, valid until the next call; an empty queue and a send
// that would block are not errors and leave it null.

#pragma once

#include <netinet/in.h>
#include <stdint.h>

struct UdpAddress {
    int length;                 // always 16
    struct sockaddr_in address;
};

extern int udp_started;
extern const char *udp_error_name;

// 1 ok, 0 when the text does not resolve. The part after the last ':' is the
// port when it reads as a number (modulo 65536); else the whole text is the host.
int udp_resolve(UdpAddress *out, const char *server, int default_port);
// The host part of a server text (a new string the caller frees, null when
// out of memory) and the port it names, or default_port.
char *udp_split_server(const char *server, int default_port, int *port);
// A non-blocking socket, or -1.
int udp_open(void);
// Bytes sent, or -1.
int udp_send(int socket, const void *bytes, int length, const UdpAddress *to);
// Length of one pending datagram, or -1 when none is pending or on error. A
// datagram longer than size is consumed and fails with "WSAEMSGSIZE".
int udp_receive(int socket, void *buffer, int size, UdpAddress *from);
int udp_close(int socket);
void udp_cleanup(void);
// 1 when both name the same address and port.
int udp_same_address(const UdpAddress *a, const UdpAddress *b);
// The name a system error code maps to; null for EINTR and would-block.
const char *udp_error_for(int code);
