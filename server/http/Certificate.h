#pragma once
// The HTTPS side's certificate: used as found, or made self-signed on first
// start. Called once on the starting thread.

#include <string>

namespace mivo::server {

class Logger;

/// Make sure a certificate and its key exist at the two paths. A missing pair
/// is generated: an EC P-256 key (file mode 0600) and a self-signed
/// certificate for "localhost", 127.0.0.1 and `extraHost`, valid ten years.
/// False with `error` set when only one of the two exists or writing fails.
bool ensureCertificate(const std::string& certPath, const std::string& keyPath,
                       const std::string& extraHost, Logger& log, std::string& error);

}  // namespace mivo::server
