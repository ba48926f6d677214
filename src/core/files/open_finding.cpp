/*
 * Maps each finding kind to the name the install state stores and back, both by a scan of one
 * table, so the two directions cannot drift apart.
 */
#include "core/files/open_finding.h"

#include <array>
#include <utility>

namespace vantor {
namespace {

constexpr std::array<std::pair<OpenFinding::Kind, std::string_view>, 10> kKindNames = {{
    {OpenFinding::Kind::None, "none"},
    {OpenFinding::Kind::OwnFolder, "own_folder"},
    {OpenFinding::Kind::TheirFolder, "their_folder"},
    {OpenFinding::Kind::TheirFile, "their_file"},
    {OpenFinding::Kind::TheirLink, "their_link"},
    {OpenFinding::Kind::TooDeep, "too_deep"},
    {OpenFinding::Kind::Drive, "drive"},
    {OpenFinding::Kind::Around, "around"},
    {OpenFinding::Kind::Link, "link"},
    {OpenFinding::Kind::OwnFile, "own_file"},
}};

}  // namespace

std::string_view open_kind_name(OpenFinding::Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "none";
}

OpenFinding::Kind open_kind_named(std::string_view name) {
  for (const auto& [k, known] : kKindNames) {
    // "none" is passed over, so it reads, like any unknown name, as OwnFolder: a stored name never
    // turns back into an empty finding.
    if (known == name && k != OpenFinding::Kind::None) return k;
  }
  return OpenFinding::Kind::OwnFolder;
}

}  // namespace vantor
