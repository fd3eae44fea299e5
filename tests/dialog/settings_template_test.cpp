// Template 101 as it ships in sonbridge.dll, read back word by word, and the
// dialog Windows builds from it: ids, classes, texts, places, sizes, styles
// and the tab order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/dialog/dialog_test_support.h"

namespace {

// Holds a control as read from the template and as expected in kExpectedItems, whose braces fill
// the fields by position, so a reordered field here shifts the whole table. Places and sizes are
// in dialog units, not pixels.
struct TemplateItem {
  int id;
  std::string className;
  std::string text;
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};

struct TemplateHeader {
  WORD version = 0, signature = 0;
  DWORD helpId = 0, exStyle = 0, style = 0;
  int count = 0, x = 0, y = 0, cx = 0, cy = 0;
  std::string menu, windowClass, caption, font;
  WORD pointSize = 0, weight = 0;
  BYTE italic = 0, charset = 0;
};

// Reads an extended dialog template; every read is checked against the
// resource's size.
class TemplateReader {
 public:
  // Keeps a pointer to the caller's bytes without copying them, so the module that holds the
  // resource must stay loaded while the reader is in use.
  TemplateReader(const BYTE* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool ok() const { return ok_; }

  // Copies the next field out and moves on. A field that would cross the end yields zero, leaves
  // the position where it is and clears ok_ for good, so callers can read a whole run of fields
  // and check ok() once.
  template <class T>
  T take() {
    T value{};
    if (at_ + sizeof(T) > size_) {
      ok_ = false;
      return value;
    }
    // memcpy lets a field start at any offset, with no alignment needed.
    std::memcpy(&value, bytes_ + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A name or ordinal field: 0, 0xFFFF + ordinal, or a UTF-16 string.
  std::string nameOrOrdinal() {
    // A first word of 0 never enters the loop below, so an absent name and an empty text both come
    // back as "". "Set" takes four words, the closing zero included. A failed read also gives 0,
    // which ends the loop on a truncated string.
    const WORD first = take<WORD>();
    if (first == 0xFFFF) return "#" + std::to_string(take<WORD>());
    std::string text;
    for (WORD c = first; ok_ && c != 0; c = take<WORD>()) text += c < 128 ? static_cast<char>(c) : '?';
    return text;
  }
  // Rounds the offset from the resource's start up to a multiple of 4: 45 becomes 48, and 48
  // stays. The end is not checked here; the next take() does that.
  void alignToDword() { at_ = (at_ + 3) & ~static_cast<size_t>(3); }
  void skip(size_t bytes) {
    // The position moves even when the jump passes the end, so later reads fail too.
    if (at_ + bytes > size_) ok_ = false;
    at_ += bytes;
  }

 private:
  const BYTE* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Predefined classes may be stored as ordinals.
std::string className(const std::string& stored) {
  // nameOrOrdinal() writes ordinals in decimal, so the stored word 0x0080 arrives as "#128". An
  // ordinal not listed here passes through as it is and shows up as a mismatch.
  if (stored == "#128") return "BUTTON";
  if (stored == "#129") return "EDIT";
  if (stored == "#130") return "STATIC";
  if (stored == "#133") return "COMBOBOX";
  std::string upper = stored;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The role label and the Exclusive box use plain WS_CHILD in the table instead, because they start
// hidden.
constexpr DWORD kVisibleChild = WS_CHILD | WS_VISIBLE;

// The controls in template order, which is also the tab order.
const TemplateItem kExpectedItems[] = {
    {IDC_ROLE_LABEL, "STATIC", "Statico", 95, 70, 31, 11, WS_CHILD | SS_LEFT | WS_GROUP, 0},
    {IDC_ROLE, "COMBOBOX", "", 7, 7, 122, 39,
     kVisibleChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
    {IDC_FRAMESIZE, "EDIT", "", 48, 53, 54, 12,
     kVisibleChild | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {IDC_SET, "BUTTON", "Set", 106, 53, 23, 12, kVisibleChild | BS_PUSHBUTTON | WS_TABSTOP,
     WS_EX_CLIENTEDGE},
    {IDC_ASIO, "BUTTON", "Asio Driver", 7, 68, 56, 11, kVisibleChild | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {IDC_DIRECTSOUND, "BUTTON", "DirectSound Driver", 7, 80, 77, 11,
     kVisibleChild | BS_AUTORADIOBUTTON, 0},
    {IDC_WASAPI, "BUTTON", "WASAPI", 7, 92, 50, 11, kVisibleChild | BS_AUTORADIOBUTTON, 0},
    // Hidden until WASAPI is in force; a group and a tab stop of its own.
    {IDC_EXCLUSIVE, "BUTTON", "Exclusive", 70, 92, 59, 11,
     WS_CHILD | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0},
    {IDC_DRIVER, "COMBOBOX", "", 7, 21, 122, 158,
     kVisibleChild | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0},
    {-1, "STATIC", "FrameSize:", 6, 54, 36, 8, kVisibleChild | SS_LEFT | WS_GROUP, 0},
    {-1, "STATIC", "SampleRate:", 5, 39, 42, 8, kVisibleChild | SS_LEFT | WS_GROUP, 0},
    {IDC_SAMPLERATE, "COMBOBOX", "", 47, 37, 82, 153,
     kVisibleChild | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0},
};

class SettingsTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = executableFolder() + "sonbridge.dll";
    // Opened as a data file, the DLL is mapped for its resources only and its DllMain does not
    // run.
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << "cannot open " << path << ": " << GetLastError();
    // Resource type 5 is RT_DIALOG.
    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(IDD_SETTINGS), MAKEINTRESOURCEA(5));
    ASSERT_NE(found, nullptr) << "no dialog 101 in sonbridge.dll";
    HGLOBAL loaded = LoadResource(module_, found);
    ASSERT_NE(loaded, nullptr);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
    ASSERT_NE(bytes, nullptr);
    const DWORD size = SizeofResource(module_, found);
    ASSERT_GT(size, 0u);
    read(TemplateReader(bytes, size));
  }
  void TearDown() override {
    // TearDown runs even after a failed assertion in SetUp, when module_ may still be null.
    if (module_) FreeLibrary(module_);
  }

  // The order of these calls is the binary layout of an extended template, so none may be moved or
  // dropped, even where the value is not kept.
  void read(TemplateReader reader) {
    header.version = reader.take<WORD>();
    header.signature = reader.take<WORD>();
    header.helpId = reader.take<DWORD>();
    header.exStyle = reader.take<DWORD>();
    header.style = reader.take<DWORD>();
    header.count = reader.take<WORD>();
    header.x = reader.take<short>();
    header.y = reader.take<short>();
    header.cx = reader.take<short>();
    header.cy = reader.take<short>();
    header.menu = reader.nameOrOrdinal();
    header.windowClass = reader.nameOrOrdinal();
    header.caption = reader.nameOrOrdinal();
    // The font fields are present only when the style includes DS_SETFONT; without it, these reads
    // would consume the first control's bytes.
    header.pointSize = reader.take<WORD>();
    header.weight = reader.take<WORD>();
    header.italic = reader.take<BYTE>();
    header.charset = reader.take<BYTE>();
    header.font = reader.nameOrOrdinal();
    // Testing ok() keeps a damaged count from adding thousands of zeroed items.
    for (int i = 0; i < header.count && reader.ok(); ++i) {
      reader.alignToDword();
      TemplateItem item;
      reader.take<DWORD>();  // help id
      item.exStyle = reader.take<DWORD>();
      item.style = reader.take<DWORD>();
      item.x = reader.take<short>();
      item.y = reader.take<short>();
      item.cx = reader.take<short>();
      item.cy = reader.take<short>();
      // The id is a full 32-bit field here, so 0xFFFFFFFF reads as the -1 that the table gives the
      // two caption labels.
      item.id = reader.take<int32_t>();
      item.className = className(reader.nameOrOrdinal());
      item.text = reader.nameOrOrdinal();
      // The inner take() runs first and reads the length in bytes, then skip() passes over that
      // many.
      reader.skip(reader.take<WORD>());  // creation data
      items.push_back(item);
    }
    readFully = reader.ok();
  }

  TemplateHeader header;
  std::vector<TemplateItem> items;
  // Stays false unless read() reaches its end with every field inside the resource.
  bool readFully = false;

 private:
  HMODULE module_ = nullptr;
};

TEST_F(SettingsTemplate, TheDialogIsAHiddenModalFramePopUpOf136By107Units) {
  ASSERT_TRUE(readFully) << "the template ends inside a field";
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.signature, 0xFFFF) << "an extended template";
  // The low byte is 0x80 + 0x40 + 0x08 = 0xC8. WS_VISIBLE would add 0x10000000 and give
  // 0x90C800C8.
  EXPECT_EQ(header.style, 0x80C800C8u)
      << "WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, not visible";
  EXPECT_EQ(header.exStyle, 0u);
  EXPECT_EQ(header.x, 0);
  EXPECT_EQ(header.y, 0);
  EXPECT_EQ(header.cx, 136);
  EXPECT_EQ(header.cy, 107);
  EXPECT_EQ(header.menu, "");
  EXPECT_EQ(header.windowClass, "");
  EXPECT_EQ(header.caption, "Dialog");
  EXPECT_EQ(header.pointSize, 8);
  EXPECT_EQ(header.weight, 400);
  EXPECT_EQ(header.italic, 0);
  EXPECT_EQ(header.charset, 1);
  EXPECT_EQ(header.font, "MS Shell Dlg");
}

TEST_F(SettingsTemplate, EachControlHasItsIdClassTextPlaceSizeAndStyles) {
  ASSERT_TRUE(readFully) << "the template ends inside a field";
  // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
  ASSERT_EQ(items.size(), std::size(kExpectedItems));
  for (size_t i = 0; i < items.size(); ++i) {
    const TemplateItem& got = items[i];
    const TemplateItem& want = kExpectedItems[i];
    SCOPED_TRACE("control " + std::to_string(i) + " (" + want.text + " " + std::to_string(want.id) + ")");
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.className, want.className);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.style, want.style) << std::hex << "got 0x" << got.style << ", want 0x" << want.style;
    EXPECT_EQ(got.exStyle, want.exStyle) << std::hex << "got 0x" << got.exStyle;
  }
}

using CreatedSettingsDialog = DialogTest;

TEST_F(CreatedSettingsDialog, ShowsTheControlsOfTheTemplateInTabOrderWhereItPlacesThem) {
  HWND owner = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  PlugIn* p = create(owner);
  HWND dialog = p->dialog;
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CHILD) << "an owned pop-up, not a child";
  EXPECT_FALSE(style & WS_VISIBLE) << "created hidden";
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner);
  char caption[32] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(caption, "Dialog");

  // Runs parallel to kExpectedItems, entry for entry. The combo box test further down compares
  // this spelling exactly, unlike the check against Windows, which ignores case.
  const char* const windowClass[] = {"Static", "ComboBox", "Edit",   "Button", "Button", "Button",
                                     "Button", "Button",   "ComboBox", "Static", "Static", "ComboBox"};
  size_t i = 0;
  // Walks direct children only, so windows inside a combo box are not counted.
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT), ++i) {
    ASSERT_LT(i, std::size(kExpectedItems)) << "more controls than the template has";
    const TemplateItem& want = kExpectedItems[i];
    SCOPED_TRACE("control " + std::to_string(i) + " (" + want.text + " " + std::to_string(want.id) + ")");
    EXPECT_EQ(static_cast<int>(GetDlgCtrlID(child)), want.id);
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    EXPECT_STRCASEEQ(name, windowClass[i]);
    // Reads the style bit because IsWindowVisible would be false for every child of a hidden
    // dialog.
    const bool visible = (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0;
    EXPECT_EQ(visible, (want.style & WS_VISIBLE) != 0);

    // Windows converts a control's place and its size each on its own.
    RECT place = {want.x, want.y, 0, 0};
    // With a base width of 6 pixels, 7 units are 10.5 pixels and 23 units are 34.5. Rounded apart
    // they make 44 or 46, while 30 units together make 45.
    RECT size = {0, 0, want.cx, want.cy};
    ASSERT_TRUE(MapDialogRect(dialog, &place));
    ASSERT_TRUE(MapDialogRect(dialog, &size));
    RECT placed;
    ASSERT_TRUE(GetWindowRect(child, &placed));
    // Treats the rectangle as two points and turns screen coordinates into the dialog's client
    // coordinates, which MapDialogRect's results are measured in.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, place.left);
    EXPECT_EQ(placed.top, place.top);
    EXPECT_EQ(placed.right - placed.left, size.right);
    if (std::string(windowClass[i]) != "ComboBox") {
      // A drop-down list's own height is that of its edit field; the
      // template gives the height of the list when it is dropped down.
      EXPECT_EQ(placed.bottom - placed.top, size.bottom);
    }
  }
  // Catches too few controls; the assertion inside the loop catches too many.
  EXPECT_EQ(i, std::size(kExpectedItems));
  // The instance goes before the owner, because destroying an owner window also destroys the
  // pop-ups it owns.
  destroy(p);
  DestroyWindow(owner);
}

}  // namespace
