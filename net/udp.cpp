// udp.cpp — the datagram socket layer over POSIX sockets.
//
// The error names are those the game has always shown (the Winsock names), so
// the messages read the same on every platform. There is no socket library
// to start on POSIX; the started flag is kept for the shutdown order only.

#include "net/udp.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int udp_started;
const char *udp_error_name;

static void udp_start(void)
{
    udp_started = 1;
}

const char *udp_error_for(int code)
{
    switch (code) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS: return "WSAEINPROGRESS";
    case ENOTSOCK: return "WSAENOTSOCK";
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    case ECONNRESET: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
    }
}

// Reads a decimal integer as the C library's "%d" would: blanks and a sign
// allowed in front, anything after the digits ignored.
static int udp_read_port(const char *text, long *port)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' ||
           *text == '\v')
        text++;
    const char *digits = text;
    if (*digits == '+' || *digits == '-')
        digits++;
    if (*digits < '0' || *digits > '9')
        return 0;
    errno = 0;
    long value = strtol(text, nullptr, 10);
    *port = value;
    return 1;
}

char *udp_split_server(const char *server, int default_port, int *port)
{
    long value = default_port;
    char *host = strdup(server);
    if (!host)
        return nullptr;
    char *colon = strrchr(host, ':');
    if (colon && udp_read_port(colon + 1, &value))
        *colon = 0;
    else
        value = default_port;
    *port = (int)((unsigned long)value & 0xFFFF);
    return host;
}

int udp_resolve(UdpAddress *out, const char *server, int default_port)
{
    if (!udp_started)
        udp_start();
    udp_error_name = nullptr;
    memset(out, 0, sizeof *out);
    out->length = 16;
    if (!server)
        return 0;

    int port;
    char *host = udp_split_server(server, default_port, &port);
    if (!host)
        return 0;
    out->address.sin_family = AF_INET;
    out->address.sin_port = htons((uint16_t)port);

    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *answer = nullptr;
    int failed = getaddrinfo(host, nullptr, &hints, &answer);
    free(host);
    if (failed || !answer)
        return 0;
    const struct sockaddr_in *first = (const struct sockaddr_in *)answer->ai_addr;
    out->address.sin_addr = first->sin_addr;
    freeaddrinfo(answer);
    return 1;
}

int udp_open(void)
{
    if (!udp_started)
        udp_start();
    udp_error_name = nullptr;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        udp_error_name = udp_error_for(errno);
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        udp_error_name = udp_error_for(errno);
        close(s);
        return -1;
    }
    return s;
}

int udp_send(int socket, const void *bytes, int length, const UdpAddress *to)
{
    udp_error_name = nullptr;
    if (length < 0) {
        udp_error_name = "WSAEINVAL";
        return -1;
    }
    ssize_t sent = sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL,
                          (const struct sockaddr *)&to->address, sizeof to->address);
    if (sent < 0) {
        udp_error_name = udp_error_for(errno);
        return -1;
    }
    return (int)sent;
}

int udp_receive(int socket, void *buffer, int size, UdpAddress *from)
{
    udp_error_name = nullptr;
    memset(from, 0, sizeof *from);
    socklen_t length = sizeof from->address;
    // MSG_TRUNC reports the datagram's whole length, so one that did not fit
    // is told apart from one that filled the buffer exactly.
    ssize_t got = recvfrom(socket, buffer, size > 0 ? (size_t)size : 0, MSG_TRUNC,
                           (struct sockaddr *)&from->address, &length);
    if (got < 0) {
        udp_error_name = udp_error_for(errno);
        return -1;
    }
    from->length = (int)length;
    if (got > size) {
        udp_error_name = "WSAEMSGSIZE";
        return -1;
    }
    return (int)got;
}

int udp_close(int socket)
{
    udp_error_name = nullptr;
    return close(socket);
}

void udp_cleanup(void)
{
    udp_started = 0;
}

int udp_same_address(const UdpAddress *a, const UdpAddress *b)
{
    return a->address.sin_family == b->address.sin_family &&
           a->address.sin_port == b->address.sin_port &&
           a->address.sin_addr.s_addr == b->address.sin_addr.s_addr;
}
