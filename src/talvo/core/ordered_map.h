#pragma once
// A hash map that iterates in insertion order, so that logs, listings and
// saved files come out the same on every run. Replacing a value keeps the key
// where it first arrived; erasing is linear, which suits the small registries
// that use it.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename Value>
class OrderedMap {
public:
    using Entry = std::pair<std::string, Value>;

    Value* find(std::string_view key) {
        const auto at = index_.find(key);
        return at == index_.end() ? nullptr : &entries_[at->second].second;
    }
    const Value* find(std::string_view key) const {
        const auto at = index_.find(key);
        return at == index_.end() ? nullptr : &entries_[at->second].second;
    }
    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

    // The value under the key, made default-constructed when the key is new.
    Value& operator[](std::string_view key) {
        if (Value* found = find(key)) return *found;
        entries_.emplace_back(std::string(key), Value{});
        index_.emplace(std::string_view(entries_.back().first), entries_.size() - 1);
        rebuild_if_moved();
        return entries_.back().second;
    }

    void set(std::string_view key, Value value) { (*this)[key] = std::move(value); }

    bool erase(std::string_view key) {
        const auto at = index_.find(key);
        if (at == index_.end()) return false;
        const size_t position = at->second;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        rebuild_index();
        return true;
    }

    void clear() {
        index_.clear();
        entries_.clear();
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) : entries_(other.entries_) { rebuild_index(); }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            entries_ = other.entries_;
            rebuild_index();
        }
        return *this;
    }
    OrderedMap(OrderedMap&&) = default;
    OrderedMap& operator=(OrderedMap&&) = default;

private:
    // The index holds views of the keys stored in the entries: a growth of the
    // vector may move short keys held inline, so the views are made anew then.
    void rebuild_if_moved() {
        if (entries_.capacity() != indexed_capacity_) rebuild_index();
    }
    void rebuild_index() {
        index_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(std::string_view(entries_[i].first), i);
        indexed_capacity_ = entries_.capacity();
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, size_t> index_;
    size_t indexed_capacity_ = 0;
};
