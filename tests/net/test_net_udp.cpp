// test_net_udp.cpp — the datagram socket layer: server texts, the error
// names, idle and oversized receives. Traffic goes to 127.0.0.1 only.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/udp.h"

TEST(UdpServerText, SplitsHostAndPortAtTheLastColon)
{
    // A tail with no number in it stays part of the host and the default port is used, as
    // "host:abc" and "host:" show. Blanks and a plus sign before the number are skipped and
    // reading stops at the first non-digit, so " +42x" gives 42. Ports keep 16 bits: 70000 - 65536
    // = 4464.
    struct Case { const char *text; const char *host; int port; } cases[] = {
        {"example:1234", "example", 1234},
        {"example", "example", 19800},
        {"a:b:7000", "a:b", 7000},
        {"host:abc", "host:abc", 19800},
        {"host: +42x", "host", 42},
        {"host:70000", "host", 4464},
        {"host:", "host:", 19800},
    };
    for (auto c : cases) {
        int port = -1;
        char *host = udp_split_server(c.text, 19800, &port);
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        // The host is heap memory that the caller owns.
        free(host);
    }
}

TEST(UdpServerText, ResolvesDottedLoopbackWithItsPort)
{
    UdpAddress a;
    ASSERT_EQ(udp_resolve(&a, "127.0.0.1:70000", 19800), 1);
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(ntohs(a.address.sin_port), 4464);
    EXPECT_EQ(a.address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_EQ(udp_resolve(&a, "127.0.0.1", 19800), 1);
    EXPECT_EQ(ntohs(a.address.sin_port), 19800);
    // Without a number after the colon the whole text is the host name, which does not resolve.
    // That returns 0 and leaves udp_error_name null.
    EXPECT_EQ(udp_resolve(&a, "127.0.0.1:abc", 19800), 0);
    EXPECT_EQ(udp_error_name, nullptr);
}

TEST(UdpErrors, MapToTheirNames)
{
    // An interrupted call or an empty queue counts as no error, hence null.
    EXPECT_EQ(udp_error_for(EINTR), nullptr);
    EXPECT_EQ(udp_error_for(EAGAIN), nullptr);
    EXPECT_STREQ(udp_error_for(EMSGSIZE), "WSAEMSGSIZE");
    EXPECT_STREQ(udp_error_for(ECONNRESET), "WSAECONNRESET");
    EXPECT_STREQ(udp_error_for(ENOTSOCK), "WSAENOTSOCK");
    EXPECT_STREQ(udp_error_for(EPERM), "Programmer too lazy error");
}

// A bound receiver on 127.0.0.1 and the address to reach it.
static int bound_loopback(UdpAddress *to)
{
    int s = udp_open();
    memset(to, 0, sizeof *to);
    to->length = 16;
    to->address.sin_family = AF_INET;
    to->address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof to->address;
    // Port 0, left by the memset, lets the system pick a free port. getsockname then writes that
    // port into the address, so it must follow bind.
    bind(s, (struct sockaddr *)&to->address, length);
    getsockname(s, (struct sockaddr *)&to->address, &length);
    return s;
}

TEST(UdpSocket, IdleReceiveIsEmptyAndOversizeIsDropped)
{
    UdpAddress to, from;
    int receiver = bound_loopback(&to);
    int sender = udp_open();
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    char buffer[1024];
    // Both an empty queue and a failure return -1; a null udp_error_name marks the empty queue.
    EXPECT_EQ(udp_receive(receiver, buffer, 1023, &from), -1);
    EXPECT_EQ(udp_error_name, nullptr);

    std::string exact(1023, 'x'), over(1024, 'y');
    ASSERT_EQ(udp_send(sender, exact.data(), 1023, &to), 1023);
    ASSERT_EQ(udp_send(sender, over.data(), 1024, &to), 1024);
    ASSERT_EQ(udp_send(sender, "z", 1, &to), 1);
    EXPECT_EQ(udp_receive(receiver, buffer, 1023, &from), 1023);
    EXPECT_EQ(from.length, 16);
    // The datagram one byte over the limit is used up as well as reported, so the next call
    // reaches the "z" behind it.
    EXPECT_EQ(udp_receive(receiver, buffer, 1023, &from), -1);
    EXPECT_STREQ(udp_error_name, "WSAEMSGSIZE");
    EXPECT_EQ(udp_receive(receiver, buffer, 1023, &from), 1);
    EXPECT_EQ(buffer[0], 'z');
    udp_close(sender);
    udp_close(receiver);
    udp_cleanup();
    EXPECT_EQ(udp_started, 0);
    udp_cleanup();   // again, with nothing started
}
