/*
 * Turns signed text into a Manifest in two steps, each able to stop with a ManifestError:
 * signing::open checks the envelope and yields the payload, then json::read fills the structs as
 * the Describe records lay out. artifact_for then searches one release of the result.
 */
#include "updater/manifest.h"

#include "platform/errors/try.h"
#include "platform/json/json.h"

template <>
struct json::Describe<updater::Artifact> {
  using T = updater::Artifact;
  static constexpr auto record =
      json::record<T>("Artifact", json::field("os", &T::os), json::field("arch", &T::arch),
                      json::field("url", &T::url), json::field("sha256", &T::sha256), json::field("size", &T::size));
};

template <>
struct json::Describe<updater::Release> {
  using T = updater::Release;
  // Fields marked json::Default may be left out and keep the struct's initial value, so a release
  // without rollout goes to 100 percent.
  static constexpr auto record = json::record<T>(
      "Release", json::field("version", &T::version), json::field("rollout", &T::rollout, json::Default),
      json::field("held_back", &T::held_back, json::Default), json::field("artifacts", &T::artifacts, json::Default));
  static std::optional<std::string> check(const T& release) {
    // rollout is unsigned, so only the upper bound needs a test.
    if (release.rollout > 100) return std::string("rollout is a percentage from 0 to 100");
    return std::nullopt;
  }
};

template <>
struct json::Describe<updater::Manifest> {
  using T = updater::Manifest;
  static constexpr auto record = json::record<T>(
      "Manifest", json::field("kid", &T::kid), json::field("serial", &T::serial),
      json::field("releases", &T::releases, json::Default), json::field("withdrawn", &T::withdrawn, json::Default));
};

namespace updater {

std::expected<Manifest, ManifestError> read_manifest(std::string_view payload) {
  auto manifest = json::read<Manifest>(payload);
  if (!manifest) {
    return std::unexpected(ManifestError::payload("the update manifest is not valid", manifest.error().message));
  }
  return std::move(*manifest);
}

std::expected<Manifest, ManifestError> open_manifest(std::string_view text, const signing::Keyring& keyring) {
  // TRY returns early with the signing error, so a payload is parsed only after its signature and
  // tag were accepted.
  return read_manifest(TRY(signing::open(text, keyring, kTag)));
}

const Artifact* artifact_for(const Release& release, std::string_view os, std::string_view arch) {
  for (const Artifact& a : release.artifacts) {
    // Exact, case-sensitive match; the first one listed wins, and the pointer lasts only as long
    // as the release.
    if (a.os == os && a.arch == arch) return &a;
  }
  return nullptr;
}

}  // namespace updater
