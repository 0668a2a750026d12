/*
 * Implements an untyped pointer array and a string list. TList keeps its capacity as the size of
 * items_ and its used length in Count; Add, Insert, Delete, Extract and Put report items through
 * the virtual Notify once the slots are updated, so an override sees the list in its new state.
 * TStringList keeps strings and object pointers in two vectors that must stay equally long and in
 * the same order, so each change is made to both. Its text and comma-text loaders clear the list
 * and then go through Add, which places items in order when Sorted is set.
 */
#include "platform/vcl/Classes.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <strings.h>

TList::~TList()
{
    // The typed lists clear themselves in their own destructors; here only the slots go.
    items_.clear();
    Count = 0;
}

// message must hold one %d-style placeholder for data; the call never returns, so the checks that
// use it need no else branch.
void TList::Error(const char* message, int data)
{
    throw EListError(AnsiString::Format(message, data));
}

static constexpr const char* kIndexError = "List index out of bounds (%d)";

void TList::Grow()
{
    const int cap = Capacity();
    // Grows by small fixed steps at first and by a quarter once large: 0, 4, 8, 12, 28, 44, 60,
    // 76, 95.
    const int delta = cap > 64 ? cap / 4 : (cap > 8 ? 16 : 4);
    SetCapacity(cap + delta);
}

void TList::SetCapacity(int capacity)
{
    // A capacity below Count would cut off slots in use, so it is refused before anything changes.
    if (capacity < Count)
        Error("List capacity out of bounds (%d)", capacity);
    items_.resize(static_cast<size_t>(capacity), nullptr);
}

void TList::SetCount(int count)
{
    if (count < 0)
        Error("List count out of bounds (%d)", count);
    if (count > Capacity())
        SetCapacity(count);
    // Lowering Count leaves old pointers in the slots beyond it, so slots coming back into use are
    // set to null here. Neither direction calls Notify.
    for (int i = Count; i < count; ++i)
        items_[static_cast<size_t>(i)] = nullptr;
    Count = count;
}

int TList::Add(void* item)
{
    // Growth must come first, as slot Count exists only while Count is below the capacity. A null
    // item is stored and counted but not reported.
    if (Count == Capacity())
        Grow();
    items_[static_cast<size_t>(Count)] = item;
    const int index = Count++;
    if (item)
        Notify(item, lnAdded);
    return index;
}

void TList::Insert(int index, void* item)
{
    if (index < 0 || index > Count)
        Error(kIndexError, index);
    if (Count == Capacity())
        Grow();
    // Shifts the tail up by one, from the back so that no slot is overwritten before it is copied;
    // it needs the free slot ensured above. With index equal to Count nothing moves and the item
    // is appended.
    std::move_backward(items_.begin() + index, items_.begin() + Count, items_.begin() + Count + 1);
    items_[static_cast<size_t>(index)] = item;
    ++Count;
    if (item)
        Notify(item, lnAdded);
}

void TList::Delete(int index)
{
    if (index < 0 || index >= Count)
        Error(kIndexError, index);
    void* item = items_[static_cast<size_t>(index)];
    // Closes the gap, then clears the slot that falls free. Capacity stays as it was.
    std::move(items_.begin() + index + 1, items_.begin() + Count, items_.begin() + index);
    --Count;
    items_[static_cast<size_t>(Count)] = nullptr;
    if (item)
        Notify(item, lnDeleted);
}

// Compares addresses only and looks at the used slots, so searching for null finds the first empty
// slot in use.
int TList::IndexOf(void* item) const
{
    for (int i = 0; i < Count; ++i)
        if (items_[static_cast<size_t>(i)] == item)
            return i;
    return -1;
}

// Takes out the first match only and returns the index it had, or -1 when it was not in the list.
int TList::Remove(void* item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

// Removes the item as Delete does but reports lnExtracted instead of lnDeleted, so an override can
// tell an item handed back to the caller from one that is dropped.
void* TList::Extract(void* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    void* result = items_[static_cast<size_t>(index)];
    std::move(items_.begin() + index + 1, items_.begin() + Count, items_.begin() + index);
    --Count;
    items_[static_cast<size_t>(Count)] = nullptr;
    Notify(result, lnExtracted);
    return result;
}

void* TList::Get(int index) const
{
    if (index < 0 || index >= Count)
        Error(kIndexError, index);
    return items_[static_cast<size_t>(index)];
}

void TList::Put(int index, void* item)
{
    if (index < 0 || index >= Count)
        Error(kIndexError, index);
    void* old = items_[static_cast<size_t>(index)];
    // The new item is in place before either notification; the old one is reported first, then the
    // new one.
    items_[static_cast<size_t>(index)] = item;
    if (old)
        Notify(old, lnDeleted);
    if (item)
        Notify(item, lnAdded);
}

void* TList::First() const { return Get(0); }
// On an empty list this asks for index -1 and raises the index error, as First does for index 0.
void* TList::Last() const { return Get(Count - 1); }

void TList::Exchange(int index1, int index2)
{
    // Both indices are checked before the swap, so a bad second one leaves the list untouched.
    if (index1 < 0 || index1 >= Count)
        Error(kIndexError, index1);
    if (index2 < 0 || index2 >= Count)
        Error(kIndexError, index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    if (newIndex < 0 || newIndex >= Count)
        Error(kIndexError, newIndex);
    // Get also checks curIndex, before the list is altered. Erasing and inserting one slot leaves
    // the capacity as it was, and newIndex is the final position: moving 0 to 2 in A B C D gives B
    // C A D.
    void* item = Get(curIndex);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, item);
}

void TList::Pack()
{
    // Slides the non-null pointers together in their order, so a, null, b, null becomes a, b with
    // Count 2. The slots freed behind them are nulled and the capacity is kept.
    auto end = std::remove(items_.begin(), items_.begin() + Count, nullptr);
    const int kept = static_cast<int>(end - items_.begin());
    std::fill(end, items_.begin() + Count, nullptr);
    Count = kept;
}

void TList::Clear()
{
    // Releases the storage too, so Capacity is 0 afterwards and the next Add grows from nothing.
    // Notify is not called for the items.
    items_.clear();
    items_.shrink_to_fit();
    Count = 0;
}

// --- TStringList ---

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(AnsiString::Format(kIndexError, index));
}

int TStringList::Compare(const AnsiString& a, const AnsiString& b) const
{
    // Only the sign of the result matters. Sorting, sorted insertion and IndexOf all use this, so
    // CaseSensitive decides both the order and what counts as equal.
    return CaseSensitive ? a.compare(b) : strcasecmp(a.c_str(), b.c_str());
}

int TStringList::Add(const AnsiString& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const AnsiString& s, void* object)
{
    int index = Count();
    if (Sorted) {
        index = 0;
        // Steps past equal strings, so duplicates are kept and stay in the order they were added:
        // "b" into a, b, b, c goes to index 3. The scan relies on the list being in order already,
        // and setting Sorted does not itself sort.
        while (index < Count() && Compare(strings_[static_cast<size_t>(index)], s) <= 0)
            ++index;
    }
    strings_.insert(strings_.begin() + index, s);
    objects_.insert(objects_.begin() + index, object);
    return index;
}

void TStringList::AddStrings(const TStringList& other)
{
    for (int i = 0; i < other.Count(); ++i)
        AddObject(other[i], other.Objects(i));
}

void TStringList::Insert(int index, const AnsiString& s)
{
    // Unlike CheckIndex, this accepts index equal to Count, which appends.
    if (index < 0 || index > Count())
        throw EListError(AnsiString::Format(kIndexError, index));
    strings_.insert(strings_.begin() + index, s);
    objects_.insert(objects_.begin() + index, nullptr);
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    strings_.erase(strings_.begin() + index);
    objects_.erase(objects_.begin() + index);
}

void TStringList::Clear()
{
    strings_.clear();
    objects_.clear();
}

int TStringList::IndexOf(const AnsiString& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (Compare(strings_[static_cast<size_t>(i)], s) == 0)
            return i;
    return -1;
}

void TStringList::Sort()
{
    // Sorts positions rather than strings, so the same permutation can be applied to both vectors:
    // for b, a the order is 1, 0. Being stable, it leaves equal strings in their previous order.
    std::vector<size_t> order(strings_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return Compare(strings_[a], strings_[b]) < 0; });
    std::vector<AnsiString> s;
    std::vector<void*> o;
    for (size_t i : order) {
        s.push_back(strings_[i]);
        o.push_back(objects_[i]);
    }
    strings_.swap(s);
    objects_.swap(o);
}

const AnsiString& TStringList::operator[](int index) const
{
    CheckIndex(index);
    return strings_[static_cast<size_t>(index)];
}

// Gives access to the stored string itself; assigning through it does not move the string, even
// when Sorted is set.
AnsiString& TStringList::operator[](int index)
{
    CheckIndex(index);
    return strings_[static_cast<size_t>(index)];
}

void* TStringList::Objects(int index) const
{
    CheckIndex(index);
    return objects_[static_cast<size_t>(index)];
}

AnsiString TStringList::Text() const
{
    AnsiString r;
    for (const auto& s : strings_) {
        r += s;
        r += '\n';
    }
    return r;
}

AnsiString TStringList::CommaText() const
{
    AnsiString r;
    for (size_t i = 0; i < strings_.size(); ++i) {
        const AnsiString& s = strings_[i];
        if (i > 0)
            r += ',';
        // Quoting an empty string keeps a list holding one empty string, written as "", distinct
        // from an empty list, which gives no text at all.
        const bool quote = s.empty() || std::any_of(s.begin(), s.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
        });
        if (!quote) {
            r += s;
            continue;
        }
        r += '"';
        for (char c : s) {
            if (c == '"')
                r += '"';
            r += c;
        }
        r += '"';
    }
    return r;
}

// Each pass reads one quoted or plain item, then the separator after it. For example a,"x""y" b
// gives the three items a, x"y and b.
void TStringList::SetCommaText(const AnsiString& text)
{
    Clear();
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && blank(text[i]))
        ++i;
    while (i < n) {
        AnsiString item;
        if (text[i] == '"') {
            ++i;
            // Blanks and commas are ordinary characters inside quotes. A doubled quote adds one
            // quote, a single one ends the item, and a missing closing quote lets the item run to
            // the end of the text.
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // Nothing is read when the next character is a comma, which is how a,,b gets its empty
            // middle item; the comma is consumed below, so the loop still advances.
            while (i < n && text[i] != ',' && !blank(text[i]))
                item += text[i++];
        }
        Add(item);
        while (i < n && blank(text[i]))
            ++i;
        if (i < n && text[i] == ',') {
            ++i;
            // A comma at the very end still separates an empty last item.
            if (i == n)
                Add("");
            while (i < n && blank(text[i]))
                ++i;
        }
    }
}

void TStringList::SetText(const AnsiString& text)
{
    Clear();
    std::istringstream in(text);
    std::string line;
    // getline yields no extra item after a final line break, so the output of Text reads back as
    // the same number of strings when none holds a line break.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Add(line);
    }
}

bool TStringList::LoadFromFile(const AnsiString& fileName)
{
    // Opened before the list is touched, so the strings survive when the file cannot be opened.
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    SetText(all.str());
    return true;
}

bool TStringList::SaveToFile(const AnsiString& fileName) const
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << Text();
    // Flushing pushes buffered data out before the state is tested, so a failed write shows in the
    // result. A failed open leaves the stream in error as well and also returns false.
    out.flush();
    return static_cast<bool>(out);
}
