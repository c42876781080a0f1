#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Keys of one or more texts for the report's maps, looked up with borrowed
// views so that folding a row copies a text only when its entry is new.
namespace usage_db::report::internal {

template <size_t N>
using TextKey = std::array<std::string, N>;
template <size_t N>
using ViewKey = std::array<std::string_view, N>;

template <size_t N>
ViewKey<N> view(const TextKey<N>& key) {
  ViewKey<N> out;
  for (size_t i = 0; i < N; ++i) out[i] = key[i];
  return out;
}
template <size_t N>
const ViewKey<N>& view(const ViewKey<N>& key) {
  return key;
}

// Byte order, the first text first.
template <size_t N>
struct KeyLess {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return view<N>(a) < view<N>(b);
  }
};

template <size_t N, typename V>
using KeyMap = std::map<TextKey<N>, V, KeyLess<N>>;

// The entry of `key`, made (with copies of the texts) when absent.
template <size_t N, typename V>
V& entry(KeyMap<N, V>& map, const ViewKey<N>& key) {
  auto it = map.find(key);
  if (it != map.end()) return it->second;
  TextKey<N> owned;
  for (size_t i = 0; i < N; ++i) owned[i] = std::string(key[i]);
  return map.emplace(std::move(owned), V{}).first->second;
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <typename V>
using TextHashMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The entry of `key` in a hashed map, made when absent.
template <typename V>
V& entry(TextHashMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  if (it != map.end()) return it->second;
  return map.emplace(std::string(key), V{}).first->second;
}

struct PairHash {
  using is_transparent = void;
  template <typename A, typename B>
  size_t operator()(const std::pair<A, B>& p) const {
    size_t h = std::hash<std::string_view>{}(p.first);
    return h ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

struct PairEqual {
  using is_transparent = void;
  template <typename A, typename B, typename C, typename D>
  bool operator()(const std::pair<A, B>& x, const std::pair<C, D>& y) const {
    return std::string_view(x.first) == std::string_view(y.first) &&
           std::string_view(x.second) == std::string_view(y.second);
  }
};

using PairSet = std::unordered_set<std::pair<std::string, std::string>, PairHash, PairEqual>;

}  // namespace usage_db::report::internal
