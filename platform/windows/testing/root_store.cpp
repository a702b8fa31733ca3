#include "platform/windows/testing/root_store.hpp"

#include <utility>
#include <vector>

#include "platform/windows/win_error.hpp"

namespace platform::windows_testing {
namespace {

Result<std::vector<BYTE>> der_of(std::string_view pem) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
    return windows_impl::last_error("the certificate is no PEM text");
  }
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr)) {
    return windows_impl::last_error("the certificate is no PEM text");
  }
  der.resize(size);
  return der;
}

HCERTSTORE open_root(DWORD location) { return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"ROOT"); }

}  // namespace

// No context of the store is kept: a system store writes what was added
// to its registry only when the last reference to it goes.
Result<TrustedRoot> TrustedRoot::add(std::string_view pem, RootStore store) {
  QN_TRY(std::vector<BYTE> der, der_of(pem));
  const DWORD location =
      store == RootStore::CurrentUser ? CERT_SYSTEM_STORE_CURRENT_USER : CERT_SYSTEM_STORE_LOCAL_MACHINE;
  HCERTSTORE root = open_root(location);
  if (root == nullptr) return windows_impl::last_error("failed to open the Root store");
  const BOOL ok = ::CertAddEncodedCertificateToStore(
      root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = ::GetLastError();
  ::CertCloseStore(root, 0);
  if (!ok) return windows_impl::win_error(error, "failed to add the certificate to the Root store");
  return TrustedRoot(std::move(der), location);
}

TrustedRoot::TrustedRoot(TrustedRoot&& other) noexcept
    : der_(std::move(other.der_)), location_(std::exchange(other.location_, 0)) {
  other.der_.clear();
}

TrustedRoot::~TrustedRoot() {
  if (der_.empty()) return;
  HCERTSTORE root = open_root(location_);
  if (root == nullptr) return;
  PCCERT_CONTEXT mine = ::CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
  if (mine != nullptr) {
    PCCERT_CONTEXT found = ::CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
    // Deleting frees the found context as well.
    if (found != nullptr) ::CertDeleteCertificateFromStore(found);
    ::CertFreeCertificateContext(mine);
  }
  ::CertCloseStore(root, 0);
}

}  // namespace platform::windows_testing
