// What a login's proof costs the server's network thread: a fresh
// challenge, the signed message and one Ed25519 check (a proof that holds
// for the address tried first), and a failed proof, checked against every
// address the server accepts. Figures mean something in a Release build.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <sodium.h>

#include "server/game/DeviceKeys.h"

namespace {

struct Signed {
    std::string publicKey = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
    std::string signature = std::string(crypto_sign_BYTES, '\0');
    std::string challenge = mivo::server::newChallenge();
};

Signed signedFor(const std::string& address) {
    Signed s;
    std::string secret(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(s.publicKey.data()),
                        reinterpret_cast<unsigned char*>(secret.data()));
    const std::string message = mivo::server::signedLoginMessage(s.challenge, address, 100001);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(s.signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secret.data()));
    return s;
}

void BM_Challenge(benchmark::State& state) {
    mivo::server::deviceKeysReady();
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(mivo::server::newChallenge());
    }
}
BENCHMARK(BM_Challenge);

void BM_ProofThatHolds(benchmark::State& state) {
    mivo::server::deviceKeysReady();
    const Signed s = signedFor("127.0.0.1:59422");
    while (state.KeepRunning()) {
        const std::string message =
            mivo::server::signedLoginMessage(s.challenge, "127.0.0.1:59422", 100001);
        benchmark::DoNotOptimize(mivo::server::signatureValid(s.publicKey, s.signature, message));
    }
}
BENCHMARK(BM_ProofThatHolds);

// The default addresses: three loopback names and a public host on three
// ports, twelve in all; a wrong signature is tried against each.
void BM_ProofThatFails(benchmark::State& state) {
    mivo::server::deviceKeysReady();
    const Signed s = signedFor("elsewhere:1");
    std::vector<std::string> addresses;
    for (const char* host : {"game.example.org", "127.0.0.1", "localhost", "[::1]"}) {
        for (const char* port : {"59422", "59480", "59481"}) {
            addresses.push_back(std::string(host) + ":" + port);
        }
    }
    while (state.KeepRunning()) {
        bool held = false;
        for (const std::string& address : addresses) {
            held = held || mivo::server::signatureValid(
                               s.publicKey, s.signature,
                               mivo::server::signedLoginMessage(s.challenge, address, 100001));
        }
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_ProofThatFails);

}  // namespace

BENCHMARK_MAIN();
