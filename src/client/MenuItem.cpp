/*
 * Holds a tree of menu items, each owning its children through unique_ptr and linked to its parent
 * by Add. Find, Child and the click rules walk this tree, and PlainCaption strips access-key marks
 * so that captions can be compared and joined into paths.
 */
#include "client/MenuItem.h"

namespace vantorel {

TMenuItem& TMenuItem::Add(std::string name, std::string caption, Kind kind) {
    auto item = std::make_unique<TMenuItem>(std::move(name), std::move(caption), kind);
    item->parent_ = this;
    // Adding a child turns a command or info item into a submenu; check and radio items keep their
    // kind so they can hold children, as the dock item does.
    if (ItemKind != Kind::Submenu && ItemKind != Kind::Radio && ItemKind != Kind::Check)
        ItemKind = Kind::Submenu;
    items_.push_back(std::move(item));
    // The child lives on the heap, so the returned reference stays valid as more children are
    // added.
    return *items_.back();
}

TMenuItem& TMenuItem::AddSeparator() { return Add({}, "-", Kind::Separator); }

// The search is depth first with a parent before its children, so the first match in menu order
// wins.
TMenuItem* TMenuItem::Find(const std::string& name) {
    if (Name == name) return this;
    for (auto& item : items_)
        if (TMenuItem* found = item->Find(name)) return found;
    return nullptr;
}

// Compares the raw caption with its marks included, so callers must pass the caption as it was
// added (e.g. the Literal form).
TMenuItem* TMenuItem::Child(const std::string& caption) const {
    for (auto& item : items_)
        if (item->Caption == caption) return item.get();
    return nullptr;
}

void TMenuItem::Click() {
    if (!Enabled || !Visible || ItemKind == Kind::Separator) return;
    if (ItemKind == Kind::Check && AutoCheck) Checked = !Checked;
    // Every sibling in the group, this item included, is cleared before this item takes the mark;
    // a group of 0 or an item without a parent takes no mark.
    if (ItemKind == Kind::Radio && RadioGroup != 0 && parent_) {
        for (auto& sibling : parent_->items_)
            if (sibling->RadioGroup == RadioGroup) sibling->Checked = false;
        Checked = true;
    }
    // The handler may rebuild the menu this item lives in; keep it alive while it runs.
    auto handler = OnClick;
    // Nothing touches this item after the handler runs, because it may be gone by then.
    if (handler) handler(*this);
}

std::string TMenuItem::PlainCaption() const {
    std::string out;
    for (size_t i = 0; i < Caption.size(); ++i) {
        // "&x" gives "x", so "&&" gives "&"; a lone "&" at the end is dropped by the next branch.
        if (Caption[i] == '&' && i + 1 < Caption.size()) ++i;
        else if (Caption[i] == '&') continue;
        out += Caption[i];
    }
    return out;
}

}  // namespace vantorel
