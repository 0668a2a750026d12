#pragma once
// The class library's basic classes: TObject, TList and TStringList.
#include <vector>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Exception.h"

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// A growable array of untyped pointers. Bad indices raise EListError
// "List index out of bounds (%d)"; the list is unchanged then.
class TList : public TObject {
public:
    TList() = default;
    ~TList() override;

    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);
    void* Extract(void* item);
    int IndexOf(void* item) const;
    void* Get(int index) const;
    void Put(int index, void* item);
    void* First() const;
    void* Last() const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Pack();
    virtual void Clear();

    int Count = 0;
    int Capacity() const { return static_cast<int>(items_.size()); }
    void SetCapacity(int capacity);
    void SetCount(int count);
    void** List() { return items_.data(); }

    [[noreturn]] static void Error(const char* message, int data);

protected:
    virtual void Grow();
    virtual void Notify(void* item, TListNotification action) {}

private:
    std::vector<void*> items_;   // size() is the capacity; the first Count slots are in use
};

// A list of strings, each with an optional object pointer.
class TStringList : public TObject {
public:
    int Add(const AnsiString& s);
    int AddObject(const AnsiString& s, void* object);
    void AddStrings(const TStringList& other);
    void Insert(int index, const AnsiString& s);
    void Delete(int index);
    void Clear();
    int IndexOf(const AnsiString& s) const;
    void Sort();
    int Count() const { return static_cast<int>(strings_.size()); }
    const AnsiString& operator[](int index) const;
    AnsiString& operator[](int index);
    const AnsiString& Strings(int index) const { return (*this)[index]; }
    void* Objects(int index) const;
    AnsiString Text() const;              // each string followed by a line break
    // The strings joined by commas; a string that is empty or holds a comma, a quote or a
    // character up to the blank is quoted with its quotes doubled.
    AnsiString CommaText() const;
    // Replaces the strings by those of a comma text: commas and unquoted blanks separate.
    void SetCommaText(const AnsiString& text);
    void SetText(const AnsiString& text); // splits on \n, dropping \r
    bool LoadFromFile(const AnsiString& fileName);
    bool SaveToFile(const AnsiString& fileName) const;

    bool Sorted = false;                  // when set, Add keeps the list in order
    bool CaseSensitive = false;

private:
    void CheckIndex(int index) const;
    int Compare(const AnsiString& a, const AnsiString& b) const;
    std::vector<AnsiString> strings_;
    std::vector<void*> objects_;
};
