#pragma once
// A hash map that iterates in insertion order, so that logs, listings and
// saved files come out the same on every run. Replacing a value keeps the key
// where it first arrived. Entries live in list nodes, which never move: the
// index holds views of their keys, and erasing is constant time.
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

template <typename Value>
class OrderedMap {
public:
    using Entry = std::pair<std::string, Value>;

    Value* find(std::string_view key) {
        const auto at = index_.find(key);
        return at == index_.end() ? nullptr : &at->second->second;
    }
    const Value* find(std::string_view key) const {
        const auto at = index_.find(key);
        return at == index_.end() ? nullptr : &at->second->second;
    }
    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

    // The value under the key, made default-constructed when the key is new.
    Value& operator[](std::string_view key) {
        if (Value* found = find(key)) return *found;
        entries_.emplace_back(std::string(key), Value{});
        const auto node = std::prev(entries_.end());
        index_.emplace(std::string_view(node->first), node);
        return node->second;
    }

    void set(std::string_view key, Value value) { (*this)[key] = std::move(value); }

    bool erase(std::string_view key) {
        const auto at = index_.find(key);
        if (at == index_.end()) return false;
        const auto node = at->second;
        index_.erase(at);
        entries_.erase(node);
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
    // Moving a list keeps its nodes, so the index stays valid.
    OrderedMap(OrderedMap&&) = default;
    OrderedMap& operator=(OrderedMap&&) = default;

private:
    void rebuild_index() {
        index_.clear();
        for (auto node = entries_.begin(); node != entries_.end(); ++node)
            index_.emplace(std::string_view(node->first), node);
    }

    std::list<Entry> entries_;
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};
