// A stand-in for the client's installer: it is given the package's path
// first, then the installer arguments. It appends one line to the file
// named by QUENOR_INSTALLER_RECORD: the arguments after the path, then the
// SHA-256 of the package it was given. QUENOR_INSTALLER_DELAY_MS makes it
// take that long first, as a slow installer does.
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (const char* delay = std::getenv("QUENOR_INSTALLER_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
  }
  std::ifstream package(argv[1], std::ios::binary);
  if (!package) return 3;
  const std::string bytes((std::istreambuf_iterator<char>(package)), std::istreambuf_iterator<char>());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::ostringstream line;
  for (int i = 2; i < argc; ++i) line << argv[i] << ' ';
  for (unsigned char b : digest) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    line << hex;
  }
  const char* record = std::getenv("QUENOR_INSTALLER_RECORD");
  if (record == nullptr) return 4;
  std::ofstream(record, std::ios::app) << line.str() << '\n';
  return 0;
}
