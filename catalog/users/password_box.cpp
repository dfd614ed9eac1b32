/*
 * Holds the 32-byte key read from the key file and uses it to seal and open passwords with
 * AES-256-GCM, binding each sealed password to its user name. Open makes the state folder and the
 * key when they are missing, the key through a temporary file linked into place. In both cases it
 * then reads the key back through ReadKey with all its checks, so every caller uses the key that
 * is on disk. Seal and Unseal share one layout: format byte, nonce, cipher text, tag.
 */
#include "catalog/users/password_box.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

constexpr unsigned char kFormat = 1;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Reads errno as it stands, so it must be called before any later system call can change it.
std::string Reason() { return std::strerror(errno); }

// Reads the key file at `path`: 32 bytes, the owner's alone.
bool ReadKey(const std::string& path, std::array<unsigned char, PasswordBox::kKeyBytes>& key,
             std::string& error) {
  // O_NOFOLLOW refuses a symbolic link at the path instead of following it.
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    error = "cannot read the password key " + path + ": " + Reason();
    return false;
  }
  struct stat info {};
  // fstat on the open descriptor, so the checks concern the very file that is read, not whatever
  // the path names later.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the password key " + path + " is not a file";
    return false;
  }
  // Any permission bit for group or others refuses the key; 0600 and 0400 pass.
  if ((info.st_mode & 077) != 0) {
    error = "the password key " + path + " may be read by others than its owner (chmod 600 it)";
    return false;
  }
  // The size must be exactly 32 bytes, and one read must return all 32.
  if (info.st_size != static_cast<off_t>(key.size()) ||
      ::read(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    error = "the password key " + path + " is damaged: it is not " + std::to_string(key.size()) + " bytes";
    return false;
  }
  return true;
}

// Writes a new key beside `path` and links it into place, so that no one ever reads a
// key half written, and a key made meanwhile by another program is kept.
bool MakeKey(const std::string& path, std::string& error) {
  std::array<unsigned char, PasswordBox::kKeyBytes> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    error = "cannot make a password key: no random bytes";
    return false;
  }
  // The process id in the name keeps two programs making the key at once off each other's
  // temporary file; O_EXCL refuses a leftover one.
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  vorel::platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) {
    error = "cannot make the password key " + path + ": " + Reason();
    return false;
  }
  const bool written =
      ::write(fd.get(), key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd.get()) == 0;
  fd.reset();
  // link does not replace an existing file: EEXIST means another program put its key in place
  // first, which counts as success, and Open then reads that key.
  const bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  // errno is taken before unlink, which may change it.
  const std::string reason = Reason();
  ::unlink(temporary.c_str());
  if (!linked) error = "cannot make the password key " + path + ": " + reason;
  return linked;
}

}  // namespace

std::optional<PasswordBox> PasswordBox::Open(const std::string& keyFile, std::string& error) {
  // The state folder, made private when new: it holds the key (and the service's keys).
  std::error_code ec;
  const auto folder = std::filesystem::path(keyFile).parent_path();
  // Parent folders are made with the default mode and only the last one with 0700; failures here
  // are left to show when the key cannot be made or read.
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
  }
  struct stat info {};
  // lstat, so a symbolic link counts as present and is then refused by ReadKey rather than
  // replaced.
  if (::lstat(keyFile.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      error = "cannot read the password key " + keyFile + ": " + Reason();
      return std::nullopt;
    }
    if (!MakeKey(keyFile, error)) return std::nullopt;
  }
  std::array<unsigned char, kKeyBytes> key{};
  if (!ReadKey(keyFile, key, error)) return std::nullopt;
  return PasswordBox(key);
}

std::string PasswordBox::Seal(std::string_view name, std::string_view password) const {
  // Room for the whole layout: an 8-byte password gives 1 + 12 + 8 + 16 = 37 bytes.
  std::string sealed(1 + kNonceBytes + password.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  out[0] = kFormat;
  unsigned char* nonce = out + 1;
  unsigned char* text = nonce + kNonceBytes;
  Cipher cipher(EVP_CIPHER_CTX_new());
  int length = 0;
  // The name is passed with a null output pointer, which makes it associated data: authenticated
  // but not encrypted. GCM adds no padding, so Final writes nothing after the text and the tag
  // lands right behind it.
  if (!cipher || RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1 ||
      EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
      EVP_EncryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(name.data()),
                        static_cast<int>(name.size())) != 1 ||
      EVP_EncryptUpdate(cipher.get(), text, &length, reinterpret_cast<const unsigned char*>(password.data()),
                        static_cast<int>(password.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), text + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          text + password.size()) != 1) {
    // Empty on any failure; a real sealed value is never empty, being at least 29 bytes.
    return {};
  }
  return sealed;
}

std::optional<std::string> PasswordBox::Unseal(std::string_view name, std::string_view sealed) const {
  // Fewer than 29 bytes cannot hold the format byte, nonce and tag; any other format byte is
  // refused as well.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes || static_cast<unsigned char>(sealed[0]) != kFormat) {
    return std::nullopt;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const unsigned char* nonce = in + 1;
  const unsigned char* text = nonce + kNonceBytes;
  // Cipher text and plain text have the same length under GCM: 37 sealed bytes give 37 - 29 = 8
  // password bytes.
  const std::size_t textBytes = sealed.size() - 1 - kNonceBytes - kTagBytes;
  std::string password(textBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(password.data());
  std::array<unsigned char, kTagBytes> tag{};
  // The last 16 bytes are the tag, which the cipher must be given before Final.
  std::memcpy(tag.data(), text + textBytes, kTagBytes);
  Cipher cipher(EVP_CIPHER_CTX_new());
  int length = 0;
  // Final checks the tag: a wrong key, a wrong name or any changed byte gives nothing rather than
  // a wrong password.
  if (!cipher || EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
      EVP_DecryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(name.data()),
                        static_cast<int>(name.size())) != 1 ||
      EVP_DecryptUpdate(cipher.get(), out, &length, text, static_cast<int>(textBytes)) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(cipher.get(), out + length, &length) != 1) {
    return std::nullopt;
  }
  return password;
}

}  // namespace catalog
