// SPDX-License-Identifier: MIT
// Base classes that stand in for the desktop component library: the root
// object, components with an owner and a name, the exception base with its
// class name, and the ordered string list.
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
};

// A component frees the components it owns when it is freed itself, and
// tells its owner when it goes first.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> owned_;
};

// Every exception of the system derives from this one, so that a handler
// can show any of them with its class name and message.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const { return "Exception"; }
    std::string Message() const { return what(); }
};

// The run time's file input/output error.
class EInOutError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EInOutError"; }
};

// Ordered list of text lines (bytes, not characters).
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }
    const std::string& operator[](int i) const { return lines_.at(static_cast<size_t>(i)); }
    std::string& operator[](int i) { return lines_.at(static_cast<size_t>(i)); }
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Insert(int i, std::string line) { lines_.insert(lines_.begin() + i, std::move(line)); }
    void Delete(int i) { lines_.erase(lines_.begin() + i); }
    void Clear() { lines_.clear(); }
    // Replaces the lines with copies of another list's; null empties the list.
    void Assign(const TStringList* other) {
        if (other == this) return;
        lines_ = other ? other->lines_ : std::deque<std::string>{};
    }
    // The lines joined, each followed by CR LF.
    std::string Text() const;
    std::deque<std::string>::const_iterator begin() const { return lines_.begin(); }
    std::deque<std::string>::const_iterator end() const { return lines_.end(); }

private:
    // A deque, because body sources hand out and remove the first line.
    std::deque<std::string> lines_;
};

using TStrings = TStringList;

}  // namespace platform
