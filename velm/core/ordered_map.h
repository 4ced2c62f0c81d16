// A small insertion-ordered map from text keys, as the host's registries are.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/text.h"

namespace velm {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  OrderedMap() = default;
  // The entries in their order, as set() would enter them one by one:
  //   const OrderedMap<std::string> help{{"span", "[m] span"}, {"cog", "[m] centre of gravity"}};
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) set(e.first, e.second);
  }

  // Sets key to value; a key already present keeps its position and gets the new value.
  V& set(const std::string& key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }
  V* find(const std::string& key) {
    for (auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  const V* find(const std::string& key) const {
    for (const auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  // The value under key; KeyError carrying the key otherwise.
  const V& at(const std::string& key) const {
    if (const V* v = find(key)) return *v;
    throw KeyError(repr_str(key));
  }
  V& at(const std::string& key) {
    if (V* v = find(key)) return *v;
    throw KeyError(repr_str(key));
  }
  bool contains(const std::string& key) const { return find(key) != nullptr; }
  bool erase(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == key) {
        entries_.erase(it);
        return true;
      }
    return false;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace velm
