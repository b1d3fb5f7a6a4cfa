/*
 * Implements the remote serial protocol as a byte-level state machine. feed walks each incoming
 * byte through Session.phase, collecting a body and its running checksum. On the second checksum
 * digit it either asks for a resend with '-' or acknowledges with '+', hands the body to
 * handle_packet and frames the reply. handle_packet dispatches on the first character to register,
 * memory, resume, breakpoint and query helpers, which act on the machine's debugger hooks.
 * Resuming sets Session.running and sends nothing; the stop reply comes later from poll_stop.
 * Detach and kill are only recorded in Session.action for the caller, and problems are queued in
 * Session.notes.
 */
#include "frontend/gdb_protocol.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "machine/machine.h"

namespace GdbProtocol {

namespace {

// Taken only between packets; inside a body this byte is ordinary data.
constexpr char INTERRUPT = 0x03; // Ctrl-C from the debugger, outside any packet
constexpr char ESCAPE = 0x7D;    // in binary data: the next byte is XORed with 0x20
constexpr uint8_t ESCAPE_XOR = 0x20;
// Each memory byte takes two hex characters, so 2048 bytes fill a 4096-byte reply. The same cap
// bounds watchpoint lengths and target description chunks.
constexpr size_t MAX_TRANSFER = MAX_PACKET / 2; // memory bytes in one hex reply: gdb asks for up to this

// The target description: gdb's SH register numbering (r0-r15, pc, pr, gbr, vbr, mach, macl,
// sr), which the `g` packet follows too.
constexpr std::string_view TARGET_XML = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>sh</architecture>
  <feature name="org.gnu.gdb.sh.core">
    <reg name="r0" bitsize="32" regnum="0"/>
    <reg name="r1" bitsize="32"/>
    <reg name="r2" bitsize="32"/>
    <reg name="r3" bitsize="32"/>
    <reg name="r4" bitsize="32"/>
    <reg name="r5" bitsize="32"/>
    <reg name="r6" bitsize="32"/>
    <reg name="r7" bitsize="32"/>
    <reg name="r8" bitsize="32"/>
    <reg name="r9" bitsize="32"/>
    <reg name="r10" bitsize="32"/>
    <reg name="r11" bitsize="32"/>
    <reg name="r12" bitsize="32"/>
    <reg name="r13" bitsize="32"/>
    <reg name="r14" bitsize="32"/>
    <reg name="r15" bitsize="32" type="data_ptr"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="pr" bitsize="32" type="code_ptr"/>
    <reg name="gbr" bitsize="32"/>
    <reg name="vbr" bitsize="32"/>
    <reg name="mach" bitsize="32"/>
    <reg name="macl" bitsize="32"/>
    <reg name="sr" bitsize="32"/>
  </feature>
</target>
)";

// One error code serves every refusal. feed recognises refusals by the leading 'E' and logs them.
constexpr std::string_view ERROR_REPLY = "E01";

// Lines are queued, not printed: the socket side prints and clears them after each feed.
void note(Session& s, std::string line) { s.notes.push_back("[GDB] " + std::move(line)); }

// Lower-case digits, high nibble first: 0x3a becomes "3a".
std::string hex_byte(uint8_t b) {
    constexpr char DIGITS[] = "0123456789abcdef";
    return {DIGITS[b >> 4], DIGITS[b & 0xF]};
}

// Most significant byte first, always eight digits: 0x8c000010 becomes "8c000010". The g and p
// replies both use this order.
std::string hex32(uint32_t v) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += hex_byte(static_cast<uint8_t>(v >> shift));
    return out;
}

// Returns -1 for anything that is not a hex digit, and every caller treats that as a parse
// failure.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A whole field of hex digits as a number of at most 32 bits.
std::optional<uint32_t> parse_hex(std::string_view text) {
    // More than eight digits could overflow 32 bits, so they are refused rather than wrapped.
    // Leading zeros count toward the eight, so "000000001" fails.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0)
            return std::nullopt;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// Returns raw bytes in a std::string. An odd digit count or any non-hex character refuses the
// whole field, as with "0a1" or "zz".
std::optional<std::string> parse_hex_bytes(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// Splits "a,b" (or "a,b:rest" when `rest` is given) into two hex numbers.
bool parse_pair(std::string_view text, uint32_t& a, uint32_t& b, std::string_view* rest = nullptr) {
    // Only the first comma splits the text. "10,4" gives a=0x10 and b=4, while "10,4,8" fails
    // because "4,8" is not hex.
    size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return false;
    std::string_view second = text.substr(comma + 1);
    // For M and X the data after the first colon is handed back untouched, so colons inside X's
    // binary payload stay part of the data.
    if (rest) {
        size_t colon = second.find(':');
        if (colon == std::string_view::npos)
            return false;
        *rest = second.substr(colon + 1);
        second = second.substr(0, colon);
    }
    std::optional<uint32_t> x = parse_hex(text.substr(0, comma)), y = parse_hex(second);
    if (!x || !y)
        return false;
    a = *x;
    b = *y;
    return true;
}

// gdb's SH register numbers are the machine header's.
static_assert(NUM_REGS == static_cast<int>(Machine::Reg::COUNT) && REG_PC == static_cast<int>(Machine::Reg::PC));

// Register numbers map one to one onto Machine::Reg. Callers keep n below NUM_REGS: g loops up to
// it, and p and P check it.
uint32_t get_reg(int n) { return Machine::reg(static_cast<Machine::Reg>(n)); }

// A written SR is only stored: taking a pending interrupt waits for the machine to run.
void set_reg(int n, uint32_t v) { Machine::set_reg(static_cast<Machine::Reg>(n), v); }

// Reads byte by byte through peek8, so an unreadable address ends the reply there. Only a read
// whose very first byte fails is an error.
std::string read_memory(std::string_view args) {
    uint32_t addr, len;
    if (!parse_pair(args, addr, len) || len > MAX_TRANSFER)
        return std::string(ERROR_REPLY);
    std::string out;
    for (uint32_t i = 0; i < len; i++) {
        uint8_t b;
        if (!Machine::peek8(addr + i, b))
            return out.empty() ? std::string(ERROR_REPLY) : out; // the readable part, as gdb allows
        out += hex_byte(b);
    }
    return out;
}

// Stops at the first byte poke8 refuses and answers E01; any bytes before it stay written.
std::string write_memory(const std::string& data, uint32_t addr) {
    for (size_t i = 0; i < data.size(); i++)
        if (!Machine::poke8(addr + static_cast<uint32_t>(i), static_cast<uint8_t>(data[i])))
            return std::string(ERROR_REPLY);
    return "OK";
}

// A watch stop names the kind and the address: a write to 0x0600fffc gives "T05watch:0600fffc;".
// The longest form, with "rwatch", is 19 characters and fits the buffer.
std::string stop_reply() {
    if (Machine::stop_reason() == Machine::StopReason::Watch) {
        Machine::WatchKind hit = Machine::watch_hit_kind();
        const char* kind = hit == Machine::WatchKind::Write  ? "watch"
                           : hit == Machine::WatchKind::Read ? "rwatch"
                                                             : "awatch";
        char buf[40];
        std::snprintf(buf, sizeof buf, "T05%s:%08x;", kind, Machine::watch_hit_addr());
        return buf;
    }
    // An interrupt from the debugger reports SIGINT, every other stop SIGTRAP.
    return Machine::stop_reason() == Machine::StopReason::Interrupt ? "T02" : "T05";
}

// Resumes the machine; the reply is the stop reply, sent when the machine stops.
std::string resume(Session& s, bool step, std::string_view addr_field) {
    // An address given with c or s moves the pc before resuming. A malformed address refuses the
    // packet, and the machine is not resumed.
    if (!addr_field.empty()) {
        std::optional<uint32_t> addr = parse_hex(addr_field);
        if (!addr)
            return std::string(ERROR_REPLY);
        Machine::set_reg(Machine::Reg::PC, *addr);
    }
    Machine::resume(step);
    s.running = true;
    // An empty reply with running set tells feed to send nothing now.
    return {};
}

std::string breakpoint_packet(std::string_view body, bool insert) {
    // Z<type>,<addr>,<kind or length>
    if (body.size() < 2 || body[1] != ',')
        return std::string(ERROR_REPLY);
    // Types 0 and 1 both go to add_breakpoint or remove_breakpoint; their length field is parsed
    // but not used.
    char type = body[0];
    uint32_t addr, len;
    if (!parse_pair(body.substr(2), addr, len))
        return std::string(ERROR_REPLY);
    switch (type) {
    case '0':
    case '1':
        if (insert)
            Machine::add_breakpoint(addr);
        else
            Machine::remove_breakpoint(addr);
        return "OK";
    case '2':
    case '3':
    case '4': {
        Machine::WatchKind kind = type == '2'   ? Machine::WatchKind::Write
                                  : type == '3' ? Machine::WatchKind::Read
                                                : Machine::WatchKind::Access;
        // A watched range must hold from 1 to MAX_TRANSFER bytes.
        if (len == 0 || len > MAX_TRANSFER)
            return std::string(ERROR_REPLY);
        if (insert)
            Machine::add_watchpoint(addr, len, kind);
        else
            Machine::remove_watchpoint(addr, len, kind);
        return "OK";
    }
    // An empty reply tells gdb this breakpoint type is not supported.
    default: return {};
    }
}

std::string xfer_features(std::string_view args) {
    // qXfer:features:read:target.xml:<offset>,<length>
    constexpr std::string_view PREFIX = "target.xml:";
    uint32_t offset, len;
    if (args.substr(0, PREFIX.size()) != PREFIX || !parse_pair(args.substr(PREFIX.size()), offset, len))
        return std::string(ERROR_REPLY);
    // An offset exactly at the end is allowed and yields the empty final chunk "l".
    if (offset > TARGET_XML.size())
        return std::string(ERROR_REPLY);
    std::string_view part = TARGET_XML.substr(offset, std::min<size_t>(len, MAX_TRANSFER));
    // 'l' marks the last chunk and 'm' means more follows. A request for "0,100" (hex, so 256
    // bytes) returns 'm' and the first 256 bytes of the document.
    bool last = offset + part.size() >= TARGET_XML.size();
    std::string out(1, last ? 'l' : 'm');
    out.append(part);
    return out;
}

// Advertises c, C, s and S. The signal in C and S and any thread id after ':' are not read.
std::string vcont(Session& s, std::string_view args) {
    if (args == "?")
        return "vCont;c;C;s;S";
    // vCont;action[:thread]... : the machine has one thread, so the first action decides.
    if (args.empty() || args[0] != ';')
        return std::string(ERROR_REPLY);
    char action = args.size() > 1 ? args[1] : 0;
    if (action == 'c' || action == 'C')
        return resume(s, false, {});
    if (action == 's' || action == 'S')
        return resume(s, true, {});
    return std::string(ERROR_REPLY);
}

std::string query(Session& s, std::string_view body) {
    // Prefix tests accept qSupported with gdb's feature list after it; that list is not read.
    if (body.substr(0, 10) == "qSupported") {
        char reply[80]; // the packet size in hex, as the protocol writes every number
        // %zx writes MAX_PACKET in hex, which is 1000 for 4096.
        std::snprintf(reply, sizeof reply, "PacketSize=%zx;qXfer:features:read+;QStartNoAckMode+", MAX_PACKET);
        return reply;
    }
    if (body.substr(0, 20) == "qXfer:features:read:")
        return xfer_features(body.substr(20));
    // Answering 1 tells gdb the target was attached to rather than started by it.
    if (body.substr(0, 9) == "qAttached")
        return "1";
    // The one thread is thread 1. qfThreadInfo lists it, and the 'l' answer to qsThreadInfo ends
    // the list.
    if (body == "qC")
        return "QC1";
    if (body == "qfThreadInfo")
        return "m1";
    if (body == "qsThreadInfo")
        return "l";
    // No-ack mode begins after this packet's own '+', because feed appends that '+' before
    // handling the packet.
    if (body == "QStartNoAckMode") {
        s.no_ack = true;
        return "OK";
    }
    return {}; // qSymbol and everything else we do not offer
}

} // namespace

// Returns the session to its state before any byte: waiting for '$', sending acknowledgements, not
// running, nothing queued. The stub calls it on each new connection and on each dropped one.
void initialize(Session& s) {
    s.phase = Phase::Idle;
    s.body.clear();
    s.sum = 0;
    s.sum_hi = 0;
    s.overlong = false;
    s.no_ack = false;
    s.running = false;
    s.action = Action::None;
    s.notes.clear();
}

// Each escaped character adds both the escape byte and the XORed byte to the checksum, as they are
// sent. For example, '#' (0x23) goes out as '}' followed by 0x03.
std::string frame(std::string_view payload) {
    uint8_t sum = 0;
    std::string out = "$";
    for (char c : payload) {
        // '$', '#' and '}' cannot appear bare in a payload.
        if (c == '$' || c == '#' || c == ESCAPE) {
            out += ESCAPE;
            c = static_cast<char>(c ^ ESCAPE_XOR);
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ESCAPE));
        }
        out += c;
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    out += '#';
    out += hex_byte(sum);
    return out;
}

// The packet is the body as received, escapes included. An empty reply means the request is
// unsupported, except after a resume, when feed sends nothing.
std::string handle_packet(Session& s, std::string_view p) {
    if (p.empty())
        return {};
    std::string_view args = p.substr(1);
    switch (p[0]) {
    case '?': return stop_reply();
    case 'g': {
        std::string out;
        for (int n = 0; n < NUM_REGS; n++)
            out += hex32(get_reg(n));
        return out;
    }
    case 'G': {
        std::optional<std::string> bytes = parse_hex_bytes(args);
        // G must carry exactly 23 registers of 4 bytes each, which is 184 hex characters.
        if (!bytes || bytes->size() != NUM_REGS * 4u)
            return std::string(ERROR_REPLY);
        for (int n = 0; n < NUM_REGS; n++) {
            const auto* b = reinterpret_cast<const uint8_t*>(bytes->data() + n * 4);
            // Bytes are taken most significant first, the same order g writes them in.
            set_reg(n, static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
        }
        return "OK";
    }
    case 'p': {
        std::optional<uint32_t> n = parse_hex(args);
        if (!n)
            return std::string(ERROR_REPLY);
        return *n < NUM_REGS ? hex32(get_reg(static_cast<int>(*n))) : std::string(ERROR_REPLY);
    }
    case 'P': {
        size_t eq = args.find('=');
        // With no '=', substr(0, npos) takes the whole field, and the missing value then refuses
        // the packet.
        std::optional<uint32_t> n = parse_hex(args.substr(0, eq));
        std::optional<std::string> bytes =
            eq == std::string_view::npos ? std::nullopt : parse_hex_bytes(args.substr(eq + 1));
        if (!n || *n >= NUM_REGS || !bytes || bytes->size() != 4)
            return std::string(ERROR_REPLY);
        const auto* b = reinterpret_cast<const uint8_t*>(bytes->data());
        set_reg(static_cast<int>(*n), static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
        return "OK";
    }
    case 'm': return read_memory(args);
    case 'M': {
        uint32_t addr, len;
        std::string_view data;
        std::optional<std::string> bytes;
        // The byte count must match the length field exactly: "M100,2:abcd" writes two bytes,
        // while "M100,2:ab" is refused.
        if (!parse_pair(args, addr, len, &data) || !(bytes = parse_hex_bytes(data)) || bytes->size() != len)
            return std::string(ERROR_REPLY);
        return write_memory(*bytes, addr);
    }
    case 'X': {
        uint32_t addr, len;
        std::string_view data;
        if (!parse_pair(args, addr, len, &data))
            return std::string(ERROR_REPLY);
        std::string bytes;
        // Escapes are undone here, and a lone '}' at the very end is kept as data. The count after
        // unescaping must equal the length field.
        for (size_t i = 0; i < data.size(); i++)
            bytes += data[i] == ESCAPE && i + 1 < data.size() ? static_cast<char>(data[++i] ^ ESCAPE_XOR) : data[i];
        if (bytes.size() != len)
            return std::string(ERROR_REPLY);
        return write_memory(bytes, addr);
    }
    case 'c': return resume(s, false, args);
    case 's': return resume(s, true, args);
    case 'v':
        if (args.substr(0, 4) == "Cont")
            return vcont(s, args.substr(4));
        return {};
    case 'Z': return breakpoint_packet(args, true);
    case 'z': return breakpoint_packet(args, false);
    // Detach replies OK first; the stub closes the connection after sending it.
    case 'D': s.action = Action::Detach; return "OK";
    // Kill gets no reply at all; feed checks for Action::Kill and sends nothing.
    case 'k': s.action = Action::Kill; return {};
    case 'H': return "OK"; // one thread: any thread is it, and it is always alive
    case 'T': return "OK";
    case 'q':
    // The whole packet goes to query, since the names it compares include the leading q or Q.
    case 'Q': return query(s, p);
    default: return {};
    }
}

// One call may carry several packets or only part of one. phase, body and the checksum carry the
// unfinished part over to the next call.
std::string feed(Session& s, std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto u = static_cast<uint8_t>(c);
        switch (s.phase) {
        case Phase::Idle:
            if (c == '$') {
                s.phase = Phase::Body;
                s.body.clear();
                s.sum = 0;
                s.overlong = false;
            } else if (c == INTERRUPT) {
                // Ctrl-C matters only while running; on a stopped machine it is ignored and no
                // extra stop reply is sent.
                if (s.running)
                    Machine::request_stop();
            }
            // '+' and '-' acknowledge our replies; we never resend, so both are simply taken.
            break;
        case Phase::Body:
        case Phase::Escape:
            if (c == '#' && s.phase == Phase::Body) {
                s.phase = Phase::Sum1;
                break;
            }
            // The byte after '}' is taken as data whatever it is, so an escaped '#' does not end
            // the body. Both bytes enter the checksum as sent.
            s.phase = c == ESCAPE && s.phase == Phase::Body ? Phase::Escape : Phase::Body;
            s.sum = static_cast<uint8_t>(s.sum + u);
            // Past MAX_PACKET the bytes still count toward the checksum but are not stored, and
            // the packet is refused once it ends.
            if (s.body.size() < MAX_PACKET)
                s.body += c;
            else
                s.overlong = true;
            break;
        case Phase::Sum1:
            // The first checksum digit is kept raw and decoded together with the second.
            s.sum_hi = u;
            s.phase = Phase::Sum2;
            break;
        case Phase::Sum2: {
            s.phase = Phase::Idle;
            int hi = hex_digit(static_cast<char>(s.sum_hi)), lo = hex_digit(c);
            if (s.overlong) {
                note(s, "packet longer than " + std::to_string(MAX_PACKET) + " bytes dropped");
                if (!s.no_ack)
                    out += '-';
                break;
            }
            // The checksum is the sum of the body bytes modulo 256. For example, "$g#67" passes
            // because 'g' is 0x67.
            if (hi < 0 || lo < 0 || (hi << 4 | lo) != s.sum) {
                note(s, "packet with a bad checksum dropped; asked again");
                if (!s.no_ack)
                    out += '-';
                break;
            }
            if (!s.no_ack)
                out += '+';
            // Escapes undone: only binary writes (X) carry them, and those undo their own.
            std::string reply = handle_packet(s, s.body);
            if (s.action == Action::Kill || (s.running && reply.empty()))
                break; // no reply to k; a resume's reply is the stop reply
            if (reply.substr(0, 1) == "E") {
                // The logged copy is cut to 40 characters, with non-printable bytes shown as '.',
                // so binary X data stays readable in the log.
                std::string shown = s.body.substr(0, 40);
                for (char& ch : shown)
                    ch = ch >= ' ' && ch <= '~' ? ch : '.';
                note(s, "refused packet " + shown + " (" + reply + ")");
            }
            out += frame(reply);
            break;
        }
        }
    }
    return out;
}

// A stop reply is owed only while running. Sending it clears running, so it goes out once per
// resume.
std::string poll_stop(Session& s) {
    if (!s.running || !Machine::stopped())
        return {};
    s.running = false;
    return frame(stop_reply());
}

} // namespace GdbProtocol
