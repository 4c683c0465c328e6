/*
 * Makes Ed25519 keys for a test client and walks a WireClient through the signed account requests.
 * Control runs from askChallenge, which fetches the bytes to sign, through loginMessage and
 * DeviceKey::signLogin, to encodeRequest, which puts the public key and the signature on the wire.
 * The challenge must be asked for on the same connection that then sends the signed request. prove
 * needs a client that is already connected, while makeAccount and loginWithKey connect it
 * themselves. A step without a fitting answer gives an empty or false result, so callers have to
 * check it.
 */
#include "AccountClient.h"

#include <sodium.h>

namespace mivo::servertest {

DeviceKey::DeviceKey()
    : publicKey_(crypto_sign_PUBLICKEYBYTES, '\0'), secretKey_(crypto_sign_SECRETKEYBYTES, '\0') {
    // sodium_init gives 1 when the library is ready already, so each key may call it; only a
    // negative result is a failure.
    if (sodium_init() < 0) {
        return;
    }
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey_.data()),
                        reinterpret_cast<unsigned char*>(secretKey_.data()));
}

std::string DeviceKey::sign(std::string_view message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    // The length pointer may be null because a detached Ed25519 signature has a fixed size.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secretKey_.data()));
    return signature;
}

std::string DeviceKey::signLogin(std::string_view challenge, std::string_view address,
                                 int32_t uid) const {
    return sign(loginMessage(challenge, address, uid));
}

std::string loginMessage(std::string_view challenge, std::string_view address, int32_t uid) {
    return "MIVO-LOGIN-1" + std::string(challenge) + encodeText(address) + encodeInt(uid);
}

std::string encodeRequest(std::string_view tag, std::initializer_list<int32_t> ints,
                          std::initializer_list<std::string_view> bytes) {
    // Two arguments pick the overload without byte fields, so this is no recursion.
    std::string request = encodeRequest(tag, ints);
    for (std::string_view field : bytes) {
        request += encodeText(field);
    }
    return request;
}

std::string loopback(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

std::optional<std::string> askChallenge(WireClient& client) {
    client.announce();
    client.send("<#CHALLENGE#>", {1});
    const std::optional<Message> answer = client.waitFor("<#CHALLENGE#>");
    // Exactly one text is required, which keeps t(0) in range.
    if (!answer || answer->texts.size() != 1) {
        return std::nullopt;
    }
    return answer->t(0);
}

std::optional<Message> prove(WireClient& client, int port, int32_t uid, const DeviceKey& key,
                             const std::string& address) {
    const std::optional<std::string> challenge = askChallenge(client);
    if (!challenge) {
        return std::nullopt;
    }
    const std::string signature =
        key.signLogin(*challenge, address.empty() ? loopback(port) : address, uid);
    client.sendRaw(encodeRequest("<#PROVE#>", {uid}, {key.publicKey(), signature}));
    // next, not waitFor: a refusal has another tag, and the caller must see whichever came.
    return client.next();
}

std::optional<int32_t> makeAccount(WireClient& client, int port, const DeviceKey& key) {
    if (!client.connect(port)) {
        return std::nullopt;
    }
    const std::optional<std::string> challenge = askChallenge(client);
    if (!challenge) {
        return std::nullopt;
    }
    // Uid 0 is signed because the server has yet to pick one.
    client.sendRaw(encodeRequest("<#NEW_ACCOUNT#>", {},
                                 {key.publicKey(), key.signLogin(*challenge, loopback(port), 0)}));
    const std::optional<Message> answer = client.next();
    if (!answer || answer->tag != "<#NEW_ACCOUNT#>") {
        return std::nullopt;
    }
    return answer->i(0);
}

bool loginWithKey(WireClient& client, int port, int32_t uid, const DeviceKey& key) {
    if (!client.connect(port)) {
        return false;
    }
    const std::optional<Message> answer = prove(client, port, uid, key);
    if (!answer || answer->tag != "<#PROVED#>" || answer->i(0) != uid) {
        return false;
    }
    client.send("<#CONNECT#>", {uid});
    return client.waitFor("<#OK#>").has_value();
}

}  // namespace mivo::servertest
