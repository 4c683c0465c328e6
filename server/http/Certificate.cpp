/*
 * Leaves an existing certificate and key alone, or builds a self-signed pair in memory and writes
 * both files. The steps follow a fixed order: key, certificate fields, extensions, signature, then
 * the files. Failed writing removes both paths, because a lone file would make the next start stop
 * with an error.
 */
#include "server/http/Certificate.h"

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "server/core/Logger.h"

namespace mivo::server {
namespace {

bool exists(const std::string& path) {
    struct stat info {};
    // Any failure of stat counts as absent, not just a missing file.
    return ::stat(path.c_str(), &info) == 0;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openForWrite(const std::string& path, mode_t mode) {
    // The mode is given at creation, so a new key file is restricted before any key bytes reach
    // it. It has no effect on the permissions of a file that already exists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return File(nullptr);
    }
    FILE* f = ::fdopen(fd, "w");
    // No stream took over the descriptor, so it has to be closed by hand.
    if (f == nullptr) {
        ::close(fd);
    }
    return File(f);
}

bool addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        return false;
    }
    // The certificate stores its own copy, so the extension is freed whether or not adding worked;
    // -1 appends it at the end.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool isIpAddress(const std::string& host) {
    for (char c : host) {
        if ((c < '0' || c > '9') && c != '.' && c != ':') {
            return false;
        }
    }
    return !host.empty();
}

}  // namespace

bool ensureCertificate(const std::string& certPath, const std::string& keyPath,
                       const std::string& extraHost, Logger& log, std::string& error) {
    const bool haveCert = exists(certPath);
    const bool haveKey = exists(keyPath);
    if (haveCert && haveKey) {
        return true;
    }
    // Generating a pair here would truncate the file that does exist, so half a pair is refused.
    if (haveCert != haveKey) {
        error = "only one of " + certPath + " and " + keyPath + " exists";
        return false;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        error = "cannot generate a key";
        return false;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the encoded serial number within 16 bytes; otherwise a leading
    // zero byte would be needed to mark it as positive.
    serial[0] &= 0x7f;
    BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert.get()));
    BN_free(serialNumber);
    // Versions count from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    // Starting an hour in the past lets clients whose clocks run a little behind accept a fresh
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("mivo-server"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject must be equal in a self-signed certificate, so this follows once the name
    // is complete.
    X509_set_issuer_name(cert.get(), name);
    std::string altNames = "DNS:localhost,IP:127.0.0.1";
    if (!extraHost.empty() && extraHost != "localhost" && extraHost != "127.0.0.1" &&
        extraHost != "0.0.0.0") {
        altNames += (isIpAddress(extraHost) ? ",IP:" : ",DNS:") + extraHost;
    }
    // Signing comes last because the signature covers all fields and extensions. X509_sign returns
    // the signature's size, so 0 means failure.
    if (!addExtension(cert.get(), NID_subject_alt_name, altNames) ||
        !addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "cannot make the certificate";
        return false;
    }

    bool written = false;
    {
        File keyFile = openForWrite(keyPath, 0600);
        File certFile = openForWrite(certPath, 0644);
        // Flushing here brings buffered write errors to light, such as a full disk; the closing
        // deleter ignores the result of fclose. The inner scope closes both files before they may
        // be removed.
        written = keyFile && certFile &&
                  PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) == 1 &&
                  PEM_write_X509(certFile.get(), cert.get()) == 1 &&
                  std::fflush(keyFile.get()) == 0 && std::fflush(certFile.get()) == 0;
    }
    if (!written) {
        // Leave neither file behind, so the next start makes a fresh pair.
        ::unlink(keyPath.c_str());
        ::unlink(certPath.c_str());
        error = "cannot write " + certPath + " and " + keyPath;
        return false;
    }
    log.line("made a self-signed certificate %s (key %s) for %s", certPath.c_str(), keyPath.c_str(),
             altNames.c_str());
    return true;
}

}  // namespace mivo::server
