// A certificate authority made at test time with the openssl command, and a certificate it
// issued for 127.0.0.1 and localhost: the files live in a scratch folder of their own, removed
// with the authority. Test thread; a step that fails aborts the test program.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tr::test {

class TestAuthority {
 public:
  TestAuthority() {
    char pattern[] = "/tmp/tessarune-ca-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    m_folder = pattern;
    std::ofstream(m_folder / "server.ext")
        << "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const std::string make =
        "cd '" + m_folder.string() + "' && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Tessarune test authority'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -days 2 -extfile server.ext -out server.pem";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) std::abort();
  }
  ~TestAuthority() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate, the file a client trusts.
  std::string ca_file() const { return (m_folder / "ca.pem").string(); }
  // The server's certificate and private key, both PEM.
  std::string certificate_file() const { return (m_folder / "server.pem").string(); }
  std::string key_file() const { return (m_folder / "server.key").string(); }

 private:
  std::filesystem::path m_folder;
};

}  // namespace tr::test
