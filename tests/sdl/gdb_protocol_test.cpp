// The debugger's packet layer, bytes in and bytes out, against a machine stopped at reset.
#include <gtest/gtest.h>

#include <string>

#include "cart_harness.h"
#include "devices/sh2/debug.h"
#include "machine/system.h"
#include "frontend/gdb_protocol.h"

namespace {

using GdbProtocol::frame;

struct GdbPackets : ::testing::Test {
    CartTest::Harness cart{"debug_target"};
    GdbProtocol::Session session;

    void SetUp() override {
        GdbProtocol::initialize(session);
        Debug::attach();
    }
    // Sends one well-formed packet; returns the reply payload ("" for an empty reply), without
    // the acknowledgement and framing, which are checked to be right.
    std::string ask(const std::string& payload) { return ask_raw(frame(payload)); }
    // A packet whose body goes out as written (binary data already escaped).
    std::string ask_escaped(const std::string& body) {
        uint8_t sum = 0;
        for (char c : body)
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum);
        return ask_raw("$" + body + tail);
    }
    std::string ask_raw(const std::string& packet) {
        std::string out = GdbProtocol::feed(session, packet);
        if (out.size() < 4 || out[0] != '+' || out[1] != '$' || out[out.size() - 3] != '#')
            return "<bad frame: " + out + ">";
        EXPECT_EQ(frame(out.substr(2, out.size() - 5)), out.substr(1)) << "checksum of the reply to " << packet;
        return out.substr(2, out.size() - 5);
    }
};

TEST_F(GdbPackets, FramingChecksumsEscapesAndBadInput) {
    EXPECT_EQ(frame("OK"), "$OK#9a");
    EXPECT_EQ(frame("a#b").substr(0, 6), "$a}\x03"
                                         "b#"); // '#' escaped as '}' and '#' ^ 0x20
    struct Case {
        const char* what;
        std::string bytes;
        std::string reply;
        size_t notes;
    } cases[] = {
        {"a good packet", "$?#3f", "+$T05#b9", 0},
        {"bad checksum", "$?#00", "-", 1},
        {"checksum not hex", "$?#zz", "-", 1},
        {"noise outside a packet", "xyz+-", "", 0},
        {"interrupt while stopped", "\x03", "", 0},
        {"overlong packet", "$" + std::string(GdbProtocol::MAX_PACKET + 10, 'a') + "#00", "-", 1},
        {"two packets in one read", "$?#3f$?#3f", "+$T05#b9+$T05#b9", 0},
        {"a packet split over reads", "$?", "", 0},
    };
    for (const Case& c : cases) {
        GdbProtocol::initialize(session);
        EXPECT_EQ(GdbProtocol::feed(session, c.bytes), c.reply) << c.what;
        EXPECT_EQ(session.notes.size(), c.notes) << c.what;
    }
    EXPECT_EQ(GdbProtocol::feed(session, "#3f"), "+$T05#b9"); // the rest of the split packet
}

TEST_F(GdbPackets, RegistersFollowGdbsShNumbering) {
    cart.cpu().regs[1] = 0x11223344;
    cart.cpu().pr = 0xAABBCCDD;
    cart.cpu().sr = 0xF1;
    std::string g = ask("g");
    ASSERT_EQ(g.size(), 23u * 8);
    EXPECT_EQ(g.substr(1 * 8, 8), "11223344");
    EXPECT_EQ(g.substr(16 * 8, 8), "0e000480"); // pc: the next instruction's address
    EXPECT_EQ(g.substr(17 * 8, 8), "aabbccdd");
    EXPECT_EQ(g.substr(22 * 8, 8), "000000f1");
    EXPECT_EQ(ask("p10"), "0e000480");
    EXPECT_EQ(ask("P10=0e000490"), "OK");
    EXPECT_EQ(cart.cpu().pc, 0x0E000494u); // the processor keeps the address + 4
    EXPECT_EQ(ask("P16=ffffffff"), "OK");
    EXPECT_EQ(cart.cpu().sr, 0x3F3u); // bits the status register lacks stay clear
    g[5 * 8] = 'c';
    EXPECT_EQ(ask("G" + g), "OK");
    EXPECT_EQ(cart.reg(5), 0xC0000000u);
    for (const char* bad : {"p17", "pzz", "P3=12", "P3", "G00"})
        EXPECT_EQ(ask(bad), "E01") << bad;
}

TEST_F(GdbPackets, MemoryReadsAndWritesThroughTheBusWithoutDevices) {
    EXPECT_EQ(ask("M2000010,4:deadbeef"), "OK");
    EXPECT_EQ(ask("m2000010,4"), "deadbeef");
    EXPECT_EQ(ask_escaped("X2000010,2:}]}\x03"), "OK"); // binary: '}' and '#' escaped
    EXPECT_EQ(ask("m2000010,4"), "7d23beef");
    EXPECT_EQ(ask("X2000010,0:"), "OK");            // gdb's probe for binary writes
    EXPECT_EQ(ask("m1000000,800").size(), 0x1000u); // the largest read gdb asks for with our packet size
    EXPECT_EQ(ask("m2001ffe,4"), "0000");           // the save RAM ends: the readable part
    for (const char* bad : {"m3000000,4", "m4058000,2", "M4058000,2:0000", "m2000000", "m2000000,801", "M2000000,4:00",
                            "M2000000,1:zz", "X2000000,3:ab", "m123456789,4"})
        EXPECT_EQ(ask(bad), "E01") << bad;
}

TEST_F(GdbPackets, QueriesAndUnknownPackets) {
    EXPECT_NE(ask("qSupported:multiprocess+;swbreak+").find("PacketSize=1000"), std::string::npos);
    std::string xml;
    for (size_t offset = 0;;) {
        char req[64];
        std::snprintf(req, sizeof req, "qXfer:features:read:target.xml:%zx,80", offset);
        std::string part = ask(req);
        ASSERT_FALSE(part.empty());
        xml += part.substr(1);
        offset += part.size() - 1;
        if (part[0] == 'l')
            break;
    }
    EXPECT_NE(xml.find("<architecture>sh</architecture>"), std::string::npos);
    for (const char* reg : {"\"r15\"", "\"pc\"", "\"pr\"", "\"gbr\"", "\"vbr\"", "\"mach\"", "\"macl\"", "\"sr\""})
        EXPECT_NE(xml.find(reg), std::string::npos) << reg;
    EXPECT_EQ(ask("qXfer:features:read:other.xml:0,80"), "E01");
    EXPECT_EQ(ask("qAttached"), "1");
    EXPECT_EQ(ask("qC"), "QC1");
    EXPECT_EQ(ask("vCont?"), "vCont;c;C;s;S");
    for (const char* empty : {"qSymbol::", "vMustReplyEmpty", "qTStatus", "!", "Z9,0,0"})
        EXPECT_EQ(ask(empty), "") << empty;
}

TEST_F(GdbPackets, ResumeStopAndBreakpoints) {
    EXPECT_EQ(ask("Z0,e000486,2"), "OK");
    EXPECT_EQ(GdbProtocol::feed(session, frame("c")), "+"); // the reply comes when the machine stops
    EXPECT_EQ(GdbProtocol::poll_stop(session), "");
    cart.quietly([] { System::run_frame(); });
    EXPECT_EQ(GdbProtocol::poll_stop(session), frame("T05"));
    EXPECT_EQ(cart.cpu().pc - 4, 0x0E000486u);
    EXPECT_EQ(ask("z0,e000486,2"), "OK");
    EXPECT_EQ(ask("Z2,12000004,4"), "OK"); // through a mirror: the hit names the address as given
    EXPECT_EQ(GdbProtocol::feed(session, frame("vCont;c:1")), "+");
    cart.quietly([] { System::run_frame(); });
    EXPECT_EQ(GdbProtocol::poll_stop(session), frame("T05watch:12000004;"));
    EXPECT_EQ(ask("z2,12000004,4"), "OK");
    // Ctrl-C while running: SIGINT.
    EXPECT_EQ(GdbProtocol::feed(session, frame("c")), "+");
    EXPECT_EQ(GdbProtocol::feed(session, "\x03"), "");
    cart.quietly([] { System::run_frame(); });
    EXPECT_EQ(GdbProtocol::poll_stop(session), frame("T02"));
    EXPECT_EQ(ask("D"), "OK");
    EXPECT_EQ(session.action, GdbProtocol::Action::Detach);
    EXPECT_EQ(GdbProtocol::feed(session, frame("k")), "+");
    EXPECT_EQ(session.action, GdbProtocol::Action::Kill);
}

} // namespace
