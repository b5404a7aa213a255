#ifndef WEBCONFIG_H
#define WEBCONFIG_H

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What --web.config.file asks of the web server, in the YAML format that Prometheus's own
// exporters share, so that a file written for one of them works here too:
//
//   tls_server_config:
//     cert_file: server.crt        # PEM; relative names are relative to this file's folder
//     key_file: server.key
//     min_version: TLS12           # TLS10 ... TLS13; also max_version
//   http_server_config:
//     headers:
//       Strict-Transport-Security: max-age=31536000
//   basic_auth_users:
//     prometheus: $2y$10$...       # bcrypt, as htpasswd -nBC 10 makes it
//
// Everything is read and checked at once, the certificate and key included, so that a mistake
// stops the start with one line rather than failing each scrape later. Keys this exporter does
// not know are refused, as exporter-toolkit refuses them; so are the ones it knows but cannot
// honour (client certificates, cipher suites, HTTP/2), since ignoring a security setting would
// leave the user believing in a protection that is not there.
struct WebConfig
{
    struct Tls
    {
        std::string certificate; // PEM, the chain as in the file
        std::string key; // PEM
        std::string priorities; // GnuTLS's priority string for the allowed TLS versions
    };

    std::optional<Tls> tls;
    // User name to bcrypt hash; empty when no password is asked for.
    std::map<std::string, std::string> users;
    // Added to every response.
    std::vector<std::pair<std::string, std::string>> headers;

    // Reads and checks the file. On failure nothing is returned and *error says what is wrong
    // where, beginning with the file's name.
    static std::optional<WebConfig> load(const QString &path, QString *error);
};

#endif // WEBCONFIG_H
