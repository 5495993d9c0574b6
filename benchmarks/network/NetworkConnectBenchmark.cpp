// Times what a session to a paired bridge costs before the first screen can show its
// accessories: TCP connect, pair-verify and GET /accessories, for a bridge of 150
// accessories (the bridge and 149 behind it, the most the node accessory of
// tests/hap-accessory allows), on loopback.
// Pairs once, then opens `rounds` sessions one after the other and prints one JSON line:
//   {"figure":"network connect","accessories":150,"median_ms":…,"p90_ms":…}
// Run inside a private network namespace (tests/platform/hap/in-private-network.sh).
//
//   bench_network NODE ACCESSORY_SCRIPT [ROUNDS]

#include "../../tests/platform/hap/AccessoryProcess.h"

#include "platform/hap/Connection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_network NODE ACCESSORY_SCRIPT [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
    setenv("DOMIVO_HAP_EXTRA_LAMPS", "143", 1);  // the bridge, its 6 accessories and 143 lamps: 150
    runloop::RunLoop loop(runloop::ClockMode::real);
    runloop::MainLoopScope scope(loop);
    char storageTemplate[] = "/tmp/domivo-bench-hap-XXXXXX";
    if (!mkdtemp(storageTemplate)) return 1;
    std::string storage = storageTemplate;
    const std::uint16_t port = 51828;
    int status = 1;
    {
        hap::testing::AccessoryProcess accessory(loop, {argv[1], argv[2]}, port, storage);
        if (!accessory.started() || !hap::testing::runUntil(loop, [&] { return !accessory.lines().empty(); }, 60s)) {
            std::fprintf(stderr, "bench_network: the accessory did not start\n");
            return 1;
        }
        hap::ControllerIdentity me{"DOMIVO-BENCH", hap::crypto::Ed25519Key::generate()};
        std::optional<hap::Result<hap::AccessoryPairing>> paired;
        auto setup = hap::Connection::make({"127.0.0.1", port, 10s, 30s}, loop);
        setup->connect([&](hap::OptionalError e) {
            if (e) return void(paired = *e);
            setup->pairSetup(me, *hap::SetupCode::parse("031-45-154"), [&](auto r) { paired = std::move(r); });
        });
        hap::testing::runUntil(loop, [&] { return paired.has_value(); }, 60s);
        if (!paired || !*paired) {
            std::fprintf(stderr, "bench_network: pairing failed: %s\n", paired ? paired->error().description().c_str() : "no answer");
            return 1;
        }
        setup->close();
        std::vector<double> millis;
        std::size_t count = 0;
        for (int i = 0; i < rounds; ++i) {
            auto start = std::chrono::steady_clock::now();
            std::optional<std::string> failure;
            bool done = false;
            auto c = hap::Connection::make({"127.0.0.1", port, 10s, 30s}, loop);
            c->connect([&](hap::OptionalError e) {
                if (e) return void((failure = e->description(), done = true));
                c->pairVerify(me, paired->value(), [&](hap::OptionalError v) {
                    if (v) return void((failure = v->description(), done = true));
                    c->accessories([&](hap::Result<hap::AccessoryDatabase> db) {
                        if (!db) failure = db.error().description();
                        else count = db->accessories.size();
                        done = true;
                    });
                });
            });
            hap::testing::runUntil(loop, [&] { return done; }, 60s);
            if (!done || failure) {
                std::fprintf(stderr, "bench_network: round %d failed: %s\n", i, failure.value_or("no answer").c_str());
                return 1;
            }
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            c->close();
        }
        std::sort(millis.begin(), millis.end());
        std::printf("{\"figure\":\"network connect\",\"accessories\":%zu,\"median_ms\":%.2f,\"p90_ms\":%.2f}\n", count,
                    millis[millis.size() / 2], millis[millis.size() * 9 / 10]);
        status = 0;
    }
    std::filesystem::remove_all(storage);
    return status;
}
