// The simulated card reader: a shared library with the six reader functions, so the program,
// the demo and the tests run without a RUD-3 on USB.
//
// One reader is attached. Each card queued is answered, once, to a read command with a 26-byte
// reply; with no card queued a read succeeds with 0 bytes. Cards and steering commands arrive
// as datagrams, one command each, on a Unix socket: $KALM_RUD3_SIM_SOCKET, else
// $XDG_RUNTIME_DIR/kalm-rud3-sim.sock, else /tmp/kalm-<uid>/kalm-rud3-sim.sock. The socket is
// bound when the library is loaded and read, without waiting, at the start of every call.
//
//   card TEXT          queue a card; TEXT (1 to 16 characters) is padded with "0" on the left
//   reply HEX          queue a raw reply of any length, e.g. "reply 0153 3030"
//   fail FUNC STATUS   the next call of FUNC (count, serial, open, write, read, close) only
//                      returns STATUS
//   failing FUNC STATUS  every call of FUNC returns STATUS, until "failing FUNC 0" or reset
//   readers N          N readers attached from now on (default 1)
//   reset              back to the state after loading
//
// kalmSimCallCount() tells how many reader functions have been called since loading.

#include "platform/rud3/Rud3Api.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#define KALM_SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kalm::rud3;
using Bytes = std::vector<uint8_t>;

enum Function { Count, Serial, Open, Write, Read, Close, FunctionCount };
constexpr const char* functionNames[FunctionCount] = {"count", "serial", "open", "write", "read", "close"};

constexpr char description[] = "KALM RUD-3 SIM 0001";
static_assert(sizeof description <= DescriptionSize);

void warn(const std::string& text)
{
    std::fprintf(stderr, "kalm-rud3-sim: %s\n", text.c_str());
}

std::string socketPath()
{
    if (const char* named = std::getenv("KALM_RUD3_SIM_SOCKET"); named && *named)
        return named;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/kalm-rud3-sim.sock";
    const std::string folder = "/tmp/kalm-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    struct stat st {
    };
    // A folder someone else made in /tmp is not ours to listen in.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return {};
    return folder + "/kalm-rud3-sim.sock";
}

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody listens on is left over from a program that ended without cleaning up.
bool isStale(const sockaddr_un& address)
{
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    close(probe);
    return refused;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool parseHex(const std::string& text, Bytes& out)
{
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

Bytes cardReply(const std::string& card)
{
    // Bytes 1 to 8 and 25, 26 are the simulator's own framing; the program reads only the card.
    Bytes reply = {0x01, 0x53, 0x30, 0x30, 0x41, 0x31, 0x02, 0x30};
    reply.insert(reply.end(), CardLength - card.size(), '0');
    reply.insert(reply.end(), card.begin(), card.end());
    reply.push_back(0x03);
    reply.push_back(0x0A);
    return reply;
}

class Simulator
{
public:
    Simulator() { listen(); }
    ~Simulator()
    {
        if (socket_ >= 0) {
            close(socket_);
            unlink(path_.c_str());
        }
    }

    // Every reader function starts here: counts the call, takes the commands waiting and
    // answers a failure queued for this function.
    int32_t enter(Function function)
    {
        ++calls_;
        receive();
        const int32_t status = failures_[function] != Ok ? failures_[function] : lasting_[function];
        failures_[function] = Ok;
        return status;
    }

    uint64_t calls() const { return calls_; }

    uint32_t readers = 1;
    std::deque<Bytes> replies;
    std::set<uint32_t> open;      // handles of open connections
    std::set<uint32_t> commanded; // handles that sent a read command not answered yet
    uint32_t nextHandle = 1;
    std::mutex mutex;

private:
    void listen()
    {
        path_ = socketPath();
        sockaddr_un address;
        if (path_.empty() || !fillAddress(path_, address)) {
            warn("no usable socket path; cards cannot be queued");
            return;
        }
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            return;
        const auto* a = reinterpret_cast<const sockaddr*>(&address);
        if (bind(socket_, a, sizeof address) == 0)
            return;
        if (errno == EADDRINUSE && isStale(address)) {
            unlink(path_.c_str());
            if (bind(socket_, a, sizeof address) == 0)
                return;
        }
        warn(path_ + " is in use or cannot be made; cards cannot be queued");
        close(socket_);
        socket_ = -1;
    }

    void receive()
    {
        if (socket_ < 0)
            return;
        std::array<char, 1024> buffer;
        for (;;) {
            const ssize_t n = recv(socket_, buffer.data(), buffer.size(), 0);
            if (n < 0)
                return;
            command(trimmed(std::string(buffer.data(), static_cast<size_t>(n))));
        }
    }

    void command(const std::string& line)
    {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space + 1));
        if (verb == "card" && !rest.empty() && rest.size() <= CardLength) {
            replies.push_back(cardReply(rest));
            return;
        }
        Bytes raw;
        if (verb == "reply" && parseHex(rest, raw)) {
            replies.push_back(raw);
            return;
        }
        if (verb == "fail" || verb == "failing") {
            const size_t split = rest.find(' ');
            const std::string name = rest.substr(0, split);
            for (int f = 0; f < FunctionCount; ++f)
                if (name == functionNames[f] && split != std::string::npos) {
                    const auto status =
                        static_cast<int32_t>(std::strtol(rest.c_str() + split + 1, nullptr, 10));
                    (verb == "fail" ? failures_ : lasting_)[f] = status;
                    return;
                }
        }
        if (verb == "readers" && !rest.empty()) {
            readers = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
            return;
        }
        if (verb == "reset" && rest.empty()) {
            readers = 1;
            replies.clear();
            failures_ = {};
            lasting_ = {};
            return;
        }
        warn("unknown command \"" + line + "\"");
    }

    std::string path_;
    int socket_ = -1;
    uint64_t calls_ = 0;
    std::array<int32_t, FunctionCount> failures_{};
    std::array<int32_t, FunctionCount> lasting_{};
};

Simulator simulator; // made when the library is loaded, so kalm-karta finds the socket at once

} // namespace

KALM_SIM_EXPORT int32_t KALM_RUD3_CALL rud3GetDeviceCount(uint32_t* count, uint16_t)
{
    std::lock_guard lock(simulator.mutex);
    if (const int32_t failure = simulator.enter(Count))
        return failure;
    if (!count)
        return Error;
    *count = simulator.readers;
    return Ok;
}

KALM_SIM_EXPORT int32_t KALM_RUD3_CALL rud3GetSerialNumber(uint32_t index, uint16_t, char* buffer)
{
    std::lock_guard lock(simulator.mutex);
    if (const int32_t failure = simulator.enter(Serial))
        return failure;
    if (!buffer)
        return Error;
    if (index >= simulator.readers)
        return DeviceNotFound;
    std::memcpy(buffer, description, sizeof description);
    return Ok;
}

KALM_SIM_EXPORT int32_t KALM_RUD3_CALL rud3Open(uint32_t* device, const char* text)
{
    std::lock_guard lock(simulator.mutex);
    if (const int32_t failure = simulator.enter(Open))
        return failure;
    if (!device || !text)
        return Error;
    if (simulator.readers == 0)
        return DeviceNotFound;
    // Only the description handed out by rud3GetSerialNumber names our reader.
    if (std::strncmp(text, description, DescriptionSize) != 0)
        return DeviceCannotOpen;
    *device = simulator.nextHandle++;
    simulator.open.insert(*device);
    return Ok;
}

KALM_SIM_EXPORT int32_t KALM_RUD3_CALL rud3Write(uint32_t* device, const uint8_t* data, uint32_t length,
                                                 uint32_t, uint32_t)
{
    std::lock_guard lock(simulator.mutex);
    if (const int32_t failure = simulator.enter(Write))
        return failure;
    if (!device || !simulator.open.count(*device))
        return Error;
    if (!data || length != sizeof ReadCommand)
        return InvalidBufferSize;
    if (std::memcmp(data, ReadCommand, sizeof ReadCommand) != 0)
        return WriteError;
    simulator.commanded.insert(*device);
    return Ok;
}

KALM_SIM_EXPORT int32_t KALM_RUD3_CALL rud3Read(uint32_t* device, uint8_t* buffer, uint32_t size,
                                                uint32_t* received, uint32_t)
{
    std::lock_guard lock(simulator.mutex);
    if (const int32_t failure = simulator.enter(Read))
        return failure;
    if (!device || !simulator.open.count(*device))
        return Error;
    if (!buffer || !received)
        return InvalidBufferSize;
    // The reader speaks only when asked.
    if (!simulator.commanded.erase(*device))
        return Timeout;
    *received = 0;
    if (simulator.replies.empty())
        return Ok;
    const Bytes reply = simulator.replies.front();
    simulator.replies.pop_front();
    if (reply.size() > size)
        return InvalidBufferSize;
    if (!reply.empty())
        std::memcpy(buffer, reply.data(), reply.size());
    *received = static_cast<uint32_t>(reply.size());
    return Ok;
}

KALM_SIM_EXPORT int32_t KALM_RUD3_CALL rud3Close(uint32_t* device)
{
    std::lock_guard lock(simulator.mutex);
    if (const int32_t failure = simulator.enter(Close))
        return failure;
    if (!device || !simulator.open.erase(*device))
        return DeviceCannotClose;
    simulator.commanded.erase(*device);
    *device = 0;
    return Ok;
}

KALM_SIM_EXPORT uint64_t kalmSimCallCount()
{
    std::lock_guard lock(simulator.mutex);
    return simulator.calls();
}
