#pragma once

#include "platform/runloop/RunLoop.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace web {

// The display's refusal lines (requests without the token, foreign origins, connections
// closed over a limit), kept from flooding the log.
//
// The first refusal from an address for a reason is written at once, as its reason alone.
// Further ones are counted, and when the interval ends each address and reason that had
// any gets one line with the count. An address and reason that stayed quiet for a whole
// interval is forgotten, so its next refusal is written at once again. At most
// `maxTracked` address-and-reason pairs are remembered; refusals beyond them are counted
// per reason under "other addresses", so memory stays bounded whatever the flood.
class RefusalLog {
public:
    using Writer = std::function<void(const std::string&)>;

    RefusalLog(runloop::RunLoop& loop, std::chrono::milliseconds interval, std::size_t maxTracked, Writer write);
    ~RefusalLog();
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // `reason` is the complete line written for the first refusal.
    void refused(const boost::asio::ip::address& from, std::string_view reason);
    // Writes every count still waiting and forgets everything (the server stopping).
    void flush();

    // The address as the lines name it: an IPv4 address that reached an IPv6 socket is
    // written in its IPv4 form.
    static std::string addressText(const boost::asio::ip::address& address);

    std::size_t tracked() const { return counts_.size(); }

private:
    void onInterval(bool forget);
    void writeSummary(const std::string& reason, std::uint64_t more, const std::string& from);

    runloop::RunLoop& loop_;
    std::chrono::milliseconds interval_;
    std::size_t maxTracked_;
    Writer write_;
    // (address, reason) -> refusals since its last line.
    std::map<std::pair<std::string, std::string>, std::uint64_t> counts_;
    // reason -> refusals from addresses beyond the tracked ones, this interval.
    std::map<std::string, std::uint64_t> others_;
    std::optional<runloop::TimerId> timer_;
};

}  // namespace web
