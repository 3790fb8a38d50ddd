// The Windows desktop: a hidden top-level window (it must be top-level to
// hear WM_DISPLAYCHANGE and "TaskbarCreated", which are broadcast), its
// message loop on a thread of its own, the notification-area icon with its
// menu and balloons, the registered hotkeys, and monitor arrival and removal.
// Balloons have no buttons without the WinRT toast interface, so the keep
// question is a balloon that keeps the arrangement when clicked; the menu
// offers "Keep this arrangement" and "Revert now" while it is open, and the
// arrangement goes back by itself when neither is chosen in time. Identify
// shows a borderless topmost window on each display that is on, for a moment.
#include <windows.h>
// After windows.h, which they need.
#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "src/base/console.h"
#include "src/base/system_error.h"
#include "src/base/unicode.h"
#include "src/service/desktop_agent.h"
#include "src/service/desktop_presence.h"
#include "src/service/launcher.h"

namespace tessaview {
namespace {

constexpr wchar_t kWindowClass[] = L"TessaviewDesktop";
constexpr UINT kIconID = 1;
constexpr UINT kIconResource = 1;  // the program's icon in its resources
constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kDocumentChanged = WM_APP + 2;
constexpr UINT kToldFromElsewhere = WM_APP + 3;
constexpr UINT kIdentify = WM_APP + 4;
constexpr wchar_t kMarkClass[] = L"TessaviewDisplayMark";
// The marks are put away when this timer of the desktop window fires.
constexpr UINT_PTR kIdentifyTimer = 4;
// A mark's size and its distance from its display's bottom-left corner, as Windows
// Settings places its own.
constexpr int kMarkWidth = 360;
constexpr int kMarkHeight = 220;
constexpr int kMarkMargin = 48;
constexpr UINT_PTR kGatherTimer = 1;
// A hotkey another program holds is tried again this often: the other program
// may let it go (closed, or its setting changed).
constexpr UINT_PTR kHotkeyRetryTimer = 2;
constexpr UINT kHotkeyRetryMilliseconds = 10000;
// While an automatic switch waits for the session (the screen is locked).
constexpr UINT_PTR kSwitchRetryTimer = 3;
// Menu commands: fixed ones, then a preset's by its place in the menu shown.
constexpr UINT kCommandOpen = 1;
constexpr UINT kCommandQuit = 2;
constexpr UINT kCommandKeep = 3;
constexpr UINT kCommandRevert = 4;
constexpr UINT kCommandFirstItem = 100;
// The window whose icon is shown. Ctrl+C and closing the console end the
// process without the window's own ending, and the notification area would
// keep the icon until the mouse passed over it.
std::atomic<HWND> iconWindow{nullptr};

void removeIconBeforeEnding() {
  HWND window = iconWindow.exchange(nullptr);
  if (window == nullptr) return;
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof(record);
  record.hWnd = window;
  record.uID = kIconID;
  Shell_NotifyIconW(NIM_DELETE, &record);
}

// Monitors as a device interface, for their arrival and removal.
constexpr GUID kMonitorInterface = {
    0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

// A call may fail without setting an error code (Wine's window creation
// does): then no reason is given.
void report(const std::string& what, DWORD error) {
  writeErrorLine("tessaview: " + what + (error == 0 ? "" : ": " + systemErrorText(error)));
}

// What a mark window shows: a display's number (both numbers for mirrored
// displays) and its name.
struct MarkText {
  WideText number;
  WideText name;
};

void paintMark(HWND window, const MarkText& text) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT all;
  GetClientRect(window, &all);
  HBRUSH back = CreateSolidBrush(RGB(0x1f, 0x21, 0x29));
  FillRect(dc, &all, back);
  DeleteObject(back);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xf3, 0xf4, 0xf6));
  const auto font = [](int height, int weight) {
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
  };
  HFONT big = font(120, FW_BOLD);
  HFONT small = font(24, FW_SEMIBOLD);
  RECT upper = all;
  upper.bottom = all.top + (all.bottom - all.top) * 2 / 3;
  RECT lower = all;
  lower.top = upper.bottom;
  lower.left += 12;
  lower.right -= 12;
  HGDIOBJ before = SelectObject(dc, big);
  DrawTextW(dc, text.number.c_str(), -1, &upper, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, small);
  DrawTextW(dc, text.name.c_str(), -1, &lower,
            DT_CENTER | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, before);
  DeleteObject(big);
  DeleteObject(small);
  EndPaint(window, &paint);
}

LRESULT CALLBACK markProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* text = reinterpret_cast<MarkText*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT:
      if (text) {
        paintMark(window, *text);
        return 0;
      }
      break;
    // A click on a mark leaves the focus where it was.
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete text;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A menu shows "&" as the next letter's underline; "&&" is an ampersand.
WideText menuLabel(const std::string& label) {
  WideText wide;
  for (const wchar_t c : toWide(label).value_or(WideText())) {
    wide += c;
    if (c == L'&') wide += L'&';
  }
  return wide;
}

}  // namespace

struct DesktopPresence::Running {
  Running(Service& service, Env& env, PresenceOptions options)
      : env(env),
        changes(service.platform.displayChanges()),
        options(std::move(options)),
        agent(service,
              [this](DesktopMessage message, const std::string& text) { tell(message, text); }) {}

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Running*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) return self->handle(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated && taskbarCreated != 0) {
      // Explorer restarted: its notification area no longer has the icon.
      iconShown = false;
      if (options.tray) showIcon();
      return 0;
    }
    switch (message) {
      case WM_DISPLAYCHANGE:
        changes.tell();
        gather();
        return 0;
      case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
          changes.tell();
          gather();
        }
        return TRUE;
      case WM_TIMER:
        if (wParam == kGatherTimer) {
          KillTimer(hwnd, kGatherTimer);
          gathering = false;
          agent.displaysChanged();
          followWaitingSwitch();
        } else if (wParam == kHotkeyRetryTimer) {
          retryHeldHotkeys();
        } else if (wParam == kIdentifyTimer) {
          KillTimer(hwnd, kIdentifyTimer);
          closeMarks();
        } else if (wParam == kSwitchRetryTimer) {
          agent.retryWaitingSwitch();
          followWaitingSwitch();
        }
        return 0;
      case WM_HOTKEY: {
        const std::size_t index = static_cast<std::size_t>(wParam) - 1;
        if (index < bindings.size()) agent.hotkeyPressed(bindings[index].preset);
        return 0;
      }
      case kDocumentChanged:
        registerHotkeys();
        return 0;
      case kIdentify:
        showMarks();
        return 0;
      case kToldFromElsewhere: {
        std::vector<std::string> texts;
        {
          std::lock_guard<std::mutex> lock(toldMu);
          texts.swap(told);
        }
        for (const std::string& text : texts) tell(DesktopMessage::kNotification, text);
        return 0;
      }
      case kTrayCallback:
        switch (LOWORD(lParam)) {
          case NIN_SELECT:
          case NIN_KEYSELECT:
          case WM_CONTEXTMENU:
            // With NOTIFYICON_VERSION_4, wParam holds where the menu goes.
            showMenu(static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)));
            break;
          case NIN_BALLOONUSERCLICK:
            if (keepAsked) command(kCommandKeep);
            keepAsked = false;
            break;
          case NIN_BALLOONTIMEOUT:
          case NIN_BALLOONHIDE:
            keepAsked = false;
            break;
          default:
            break;
        }
        return 0;
      case WM_COMMAND:
        command(LOWORD(wParam));
        return 0;
      case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        closeMarks();
        removeIcon();
        unregisterHotkeys();
        if (deviceNotification) UnregisterDeviceNotification(deviceNotification);
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }

  // One mark window per place on the desktop: displays that mirror each other
  // share one, with both numbers and names. Made by the desktop window's
  // thread, which owns them.
  void showMarks() {
    std::vector<DisplayMark> marks;
    {
      std::lock_guard<std::mutex> lock(marksMu);
      marks.swap(wantedMarks);
    }
    closeMarks();
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, MarkText> places;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> order;
    for (const DisplayMark& mark : marks) {
      const auto place = std::make_tuple(mark.x, mark.y, mark.width, mark.height);
      if (places.count(place) == 0) order.push_back(place);
      MarkText& text = places[place];
      const WideText number = toWide(std::to_string(mark.number)).value_or(WideText());
      const WideText name = toWide(mark.name).value_or(WideText());
      text.number += (text.number.empty() ? L"" : L" | ") + number;
      text.name += (text.name.empty() ? L"" : L" + ") + name;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const auto& place : order) {
      const auto [x, y, width, height] = place;
      const int w = static_cast<int>(std::min<std::int64_t>(kMarkWidth, width));
      const int h = static_cast<int>(std::min<std::int64_t>(kMarkHeight, height));
      const int left = static_cast<int>(x + std::min<std::int64_t>(kMarkMargin, width - w));
      const int top =
          static_cast<int>(y + height - h - std::min<std::int64_t>(kMarkMargin, height - h));
      auto text = std::make_unique<MarkText>(places[place]);
      HWND mark = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMarkClass,
                                  L"Tessaview", WS_POPUP, left, top, w, h, window, nullptr,
                                  instance, text.get());
      if (!mark) {
        report("a display's number cannot be shown", GetLastError());
        continue;
      }
      // The window owns its text from here on and frees it when destroyed.
      text.release();
      ShowWindow(mark, SW_SHOWNOACTIVATE);
      markWindows.push_back(mark);
    }
    const UINT milliseconds =
        static_cast<UINT>(std::chrono::milliseconds(kIdentifySeconds).count());
    if (!markWindows.empty()) SetTimer(window, kIdentifyTimer, milliseconds, nullptr);
  }

  void closeMarks() {
    for (HWND mark : markWindows) DestroyWindow(mark);
    markWindows.clear();
  }

  // Tries a switch that waits for the session again every so often, and
  // stops once none waits.
  void followWaitingSwitch() {
    if (agent.switchWaits()) {
      const UINT milliseconds =
          static_cast<UINT>(std::chrono::milliseconds(kSwitchRetryInterval).count());
      SetTimer(window, kSwitchRetryTimer, milliseconds, nullptr);
    } else {
      KillTimer(window, kSwitchRetryTimer);
    }
  }

  // The first change starts the time within which later ones count with it.
  void gather() {
    if (gathering) return;
    const UINT milliseconds =
        static_cast<UINT>(std::chrono::milliseconds(kGatherDisplayChanges).count());
    gathering = SetTimer(window, kGatherTimer, milliseconds, nullptr) != 0;
  }

  NOTIFYICONDATAW iconRecord() {
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof(record);
    record.hWnd = window;
    record.uID = kIconID;
    return record;
  }

  void showIcon() {
    NOTIFYICONDATAW record = iconRecord();
    record.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
    record.uCallbackMessage = kTrayCallback;
    record.hIcon = icon;
    copyToField(record.szTip, "Tessaview");
    if (!Shell_NotifyIconW(NIM_ADD, &record)) {
      report("the icon cannot be shown in the notification area", GetLastError());
      return;
    }
    iconShown = true;
    iconWindow = window;
    static std::once_flag removedBeforeEnding;
    std::call_once(removedBeforeEnding, [] { callBeforeConsoleEnds(removeIconBeforeEnding); });
    record.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &record);
  }

  void removeIcon() {
    if (!iconShown) return;
    iconWindow = nullptr;
    NOTIFYICONDATAW record = iconRecord();
    Shell_NotifyIconW(NIM_DELETE, &record);
    iconShown = false;
  }

  void balloon(const std::string& title, const std::string& text, DWORD flags) {
    if (!iconShown) return;
    NOTIFYICONDATAW record = iconRecord();
    record.uFlags = NIF_INFO;
    record.dwInfoFlags = flags;
    copyToField(record.szInfoTitle, title);
    copyToField(record.szInfo, text);
    Shell_NotifyIconW(NIM_MODIFY, &record);
  }

  void tell(DesktopMessage message, const std::string& text) {
    switch (message) {
      case DesktopMessage::kNotification:
        lastNotification = text;
        keepAsked = false;
        balloon("Tessaview", text, NIIF_INFO);
        return;
      case DesktopMessage::kKeepQuestion:
        // In place of the apply's own balloon, whose text becomes its title.
        balloon(lastNotification, text + " Click here to keep it.", NIIF_WARNING);
        keepAsked = iconShown;
        return;
      case DesktopMessage::kPlugged:
        // One balloon shows at a time: a keep question stays, and clicking
        // it still keeps.
        if (!keepAsked) balloon("Tessaview", text, NIIF_INFO);
        return;
      case DesktopMessage::kDisplayChange:
        return;
    }
  }

  void registerHotkeys() {
    std::vector<HotkeyBinding> wanted = agent.hotkeys();
    bool same = wanted.size() == bindings.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i) {
      same = wanted[i].hotkey == bindings[i].hotkey && wanted[i].preset == bindings[i].preset;
    }
    if (same && registered) return;
    unregisterHotkeys();
    bindings = std::move(wanted);
    held.assign(bindings.size(), false);
    std::set<std::string> failed;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      const HotkeyBinding& binding = bindings[i];
      const DWORD error = registerHotkey(i);
      if (error == ERROR_SUCCESS) continue;
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
        held[i] = true;
      } else {
        report("the hotkey " + binding.text + " cannot be registered", error);
      }
      failed.insert(binding.text);
    }
    registered = true;
    agent.setTakenHotkeys(failed);
    retrying = std::find(held.begin(), held.end(), true) != held.end() &&
               SetTimer(window, kHotkeyRetryTimer, kHotkeyRetryMilliseconds, nullptr) != 0;
  }

  // The error RegisterHotKey gave, or ERROR_SUCCESS.
  DWORD registerHotkey(std::size_t i) {
    const HotkeyBinding& binding = bindings[i];
    // MOD_NOREPEAT: holding the keys applies the preset once.
    if (RegisterHotKey(window, static_cast<int>(i + 1), binding.hotkey.modifiers | MOD_NOREPEAT,
                       binding.hotkey.virtualKey)) {
      return ERROR_SUCCESS;
    }
    return GetLastError();
  }

  // Those another program held are tried again; the issues the page shows
  // follow what is held now.
  void retryHeldHotkeys() {
    bool changed = false;
    bool stillHeld = false;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      if (!held[i]) continue;
      if (registerHotkey(i) == ERROR_SUCCESS) {
        held[i] = false;
        changed = true;
      } else {
        stillHeld = true;
      }
    }
    if (!stillHeld) stopRetrying();
    if (!changed) return;
    std::set<std::string> failed;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      if (held[i]) failed.insert(bindings[i].text);
    }
    agent.setTakenHotkeys(failed);
  }

  void stopRetrying() {
    if (retrying) KillTimer(window, kHotkeyRetryTimer);
    retrying = false;
  }

  void unregisterHotkeys() {
    stopRetrying();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      if (!held[i]) UnregisterHotKey(window, static_cast<int>(i + 1));
    }
    registered = false;
  }

  void showMenu(int x, int y) {
    shownMenu = agent.menu();
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < shownMenu.size(); ++i) {
      const TrayMenuItem& item = shownMenu[i];
      if (item.action == TrayAction::kNone && item.label.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      UINT id = static_cast<UINT>(kCommandFirstItem + i);
      if (item.action == TrayAction::kOpenPage) id = kCommandOpen;
      if (item.action == TrayAction::kQuit) id = kCommandQuit;
      if (item.action == TrayAction::kKeep) id = kCommandKeep;
      if (item.action == TrayAction::kRevert) id = kCommandRevert;
      const UINT flags =
          MF_STRING | (item.checked ? MF_CHECKED : 0u) | (item.enabled ? 0u : MF_GRAYED);
      AppendMenuW(menu, flags, id, menuLabel(item.label).c_str());
    }
    // The menu closes when the user clicks elsewhere only if its window is
    // in front.
    SetForegroundWindow(window);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen != 0) command(chosen);
  }

  // A menu command: from the menu shown, or WM_COMMAND sent to the window.
  void command(UINT id) {
    switch (id) {
      case kCommandOpen:
        launchAppWindow(env, options.pageUrl);
        return;
      case kCommandQuit:
        if (options.quit) options.quit();
        return;
      case kCommandKeep:
        agent.choose({TrayAction::kKeep, "", "", false, true});
        return;
      case kCommandRevert:
        agent.choose({TrayAction::kRevert, "", "", false, true});
        return;
      default:
        if (id >= kCommandFirstItem && id - kCommandFirstItem < shownMenu.size()) {
          agent.choose(shownMenu[id - kCommandFirstItem]);
        }
    }
  }

  void run(std::promise<void>& started) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);
    WNDCLASSEXW markClass{};
    markClass.cbSize = sizeof(markClass);
    markClass.lpfnWndProc = markProcedure;
    markClass.hInstance = instance;
    markClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    markClass.lpszClassName = kMarkClass;
    RegisterClassExW(&markClass);
    // Top-level and never shown: a message-only window hears no broadcasts.
    window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Tessaview", WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, instance, this);
    if (!window) {
      report("the desktop window cannot be created; no tray, hotkeys or automatic switching",
             GetLastError());
      started.set_value();
      return;
    }
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), 0));
    if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kMonitorInterface;
    deviceNotification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!deviceNotification) {
      report("monitor arrival cannot be watched; display changes still are", GetLastError());
    }
    if (options.tray) showIcon();
    registerHotkeys();
    // From here on the window hears of every display change.
    changes.setWatched(true);
    started.set_value();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    changes.setWatched(false);
  }

  Env& env;
  DisplayChanges& changes;  // told of Windows' display and device notices
  const PresenceOptions options;
  DesktopAgent agent;
  // The window thread's own.
  HWND window = nullptr;
  HICON icon = nullptr;
  HDEVNOTIFY deviceNotification = nullptr;
  UINT taskbarCreated = 0;
  bool iconShown = false;
  bool gathering = false;
  bool registered = false;
  bool retrying = false;   // the retry timer runs
  bool keepAsked = false;  // the balloon shown is the keep question
  std::string lastNotification;
  // Texts other tasks have the window thread tell, in order.
  std::mutex toldMu;
  std::vector<std::string> told;  // under toldMu
  // The marks Identify asked for last, and the windows showing them.
  std::mutex marksMu;
  std::vector<DisplayMark> wantedMarks;  // under marksMu
  std::vector<HWND> markWindows;
  std::vector<HotkeyBinding> bindings;  // a hotkey's ID is its place + 1
  std::vector<bool> held;               // by place: another program holds it
  std::vector<TrayMenuItem> shownMenu;
  std::thread thread;
};

DesktopPresence::DesktopPresence(Service& service, Env& env, PresenceOptions options)
    : running_(std::make_unique<Running>(service, env, std::move(options))) {
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  running_->thread = std::thread([running = running_.get(), &started] { running->run(started); });
  // The window exists, or never will, before anyone posts to it.
  ready.wait();
}

DesktopPresence::~DesktopPresence() {
  if (running_->window) PostMessageW(running_->window, WM_CLOSE, 0, 0);
  running_->thread.join();
}

void DesktopPresence::tell(const std::string& text) {
  if (!running_->window) return;
  {
    std::lock_guard<std::mutex> lock(running_->toldMu);
    running_->told.push_back(text);
  }
  PostMessageW(running_->window, kToldFromElsewhere, 0, 0);
}

bool DesktopPresence::identify(const std::vector<DisplayMark>& marks) {
  if (!running_->window) return false;
  {
    std::lock_guard<std::mutex> lock(running_->marksMu);
    running_->wantedMarks = marks;
  }
  return PostMessageW(running_->window, kIdentify, 0, 0) != 0;
}

void DesktopPresence::documentChanged() {
  if (running_->window) PostMessageW(running_->window, kDocumentChanged, 0, 0);
}

}  // namespace tessaview
