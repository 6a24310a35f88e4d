#pragma once
// One item of a menu as plain data: what a toolkit menu is built from, and what the tests look
// at. Clicking goes through Click() so marks and radio groups behave the same everywhere.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

class TMenuItem {
public:
    enum class Kind { Command, Check, Radio, Submenu, Separator, Info };

    TMenuItem() = default;
    TMenuItem(std::string name, std::string caption, Kind kind)
        : Name(std::move(name)), Caption(std::move(caption)), ItemKind(kind) {}
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    // The component name the language file knows the item by (empty: not translated).
    std::string Name;
    // "&" marks the access key; "&&" is a literal ampersand.
    std::string Caption;
    Kind ItemKind = Kind::Command;
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
    // Radio items of one group (non-zero) under one parent exclude each other.
    int RadioGroup = 0;
    // Check items that flip their own mark before the handler runs.
    bool AutoCheck = false;
    // A config item directly under "Select Config File" or under a letter item.
    bool TopLevelConfig = false;
    std::function<void(TMenuItem&)> OnClick;

    TMenuItem* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }
    size_t Count() const { return items_.size(); }
    TMenuItem& operator[](size_t i) const { return *items_[i]; }

    TMenuItem& Add(std::string name, std::string caption, Kind kind);
    TMenuItem& AddSeparator();
    void Clear() { items_.clear(); }
    // The first item of this subtree (itself included) with that component name, or nullptr.
    TMenuItem* Find(const std::string& name);
    // The direct child with that caption, or nullptr.
    TMenuItem* Child(const std::string& caption) const;
    // What a click does: a check item with AutoCheck flips its mark, a radio item takes the
    // mark of its group, then the handler runs. Disabled and hidden items do nothing.
    void Click();
    // The caption without access-key marks ("E&xit" gives "Exit", "&&" gives "&").
    std::string PlainCaption() const;

private:
    TMenuItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> items_;
};

}  // namespace vantorel
