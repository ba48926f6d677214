#pragma once

// Extended access lists (POSIX ACLs) set as the player could set them on their own files: the
// bytes of `system.posix_acl_access` or `system.posix_acl_default` in the kernel's own form, as
// setfacl writes them.

#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace vantor::test {

// An entry's kind, as the kernel numbers it.
enum class AclTag : unsigned {
  Owner = 0x01,
  User = 0x02,  // a named user
  OwningGroup = 0x04,
  Group = 0x08,  // a named group
  Mask = 0x10,
  Others = 0x20,
};

inline constexpr unsigned kAclRead = 4;
inline constexpr unsigned kAclWrite = 2;
inline constexpr unsigned kAclRun = 1;
inline constexpr unsigned kAclAll = 7;

struct AclEntry {
  AclTag tag;
  unsigned perm;
  std::uint32_t id = 0xffffffff;  // a named user's or group's number; none for the others
};

// The list's bytes: the version, then each entry (tag, permissions, id), little-endian.
inline std::string acl_bytes(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  const auto put16 = [&](unsigned v) {
    bytes += static_cast<char>(v & 0xff);
    bytes += static_cast<char>((v >> 8) & 0xff);
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  put32(2);
  for (const AclEntry& entry : entries) {
    put16(static_cast<unsigned>(entry.tag));
    put16(entry.perm);
    put32(entry.id);
  }
  return bytes;
}

enum class AclKind {
  Access,   // what may be done with the entry itself
  Default,  // what a folder hands to what is made in it
};

inline const char* acl_attribute(AclKind kind) {
  return kind == AclKind::Access ? "system.posix_acl_access" : "system.posix_acl_default";
}

// Sets `bytes` as the list of that kind on `path`; false (with errno) when the file system keeps
// none or refuses it.
inline bool set_acl(const std::filesystem::path& path, AclKind kind, const std::string& bytes) {
  return ::setxattr(path.c_str(), acl_attribute(kind), bytes.data(), bytes.size(), 0) == 0;
}

// Whether `path` carries a list of that kind.
inline bool has_acl(const std::filesystem::path& path, AclKind kind) {
  return ::getxattr(path.c_str(), acl_attribute(kind), nullptr, 0) >= 0;
}

// The list a player sets to let `uid` do `perm` in (or, as a default, below) their folder, with a
// mask of `mask`: `setfacl -m u:{uid}:{perm}` followed by a chmod that sets the mask.
inline std::string acl_for_user(std::uint32_t uid, unsigned perm, unsigned mask) {
  return acl_bytes({{AclTag::Owner, kAclAll},
                    {AclTag::User, perm, uid},
                    {AclTag::OwningGroup, kAclRead | kAclRun},
                    {AclTag::Mask, mask},
                    {AclTag::Others, kAclRead | kAclRun}});
}

}  // namespace vantor::test
