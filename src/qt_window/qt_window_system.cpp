/*
 * Lets code written for Win32-style window procedures, device contexts, properties and hooks work
 * on Qt widgets. A window handle stands for a widget, and a Host record is made for it on first
 * need. Setting a procedure installs this object as the widget's event filter, which turns Qt
 * events into messages. A stack of deliveries notes whether the procedure passed a message on to
 * the default one; if so, Qt handles the event too. Painting goes to bitmaps owned by a map, and
 * endPaint copies them to the widget while its paint event runs.
 */
#include "qt_window/qt_window_system.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QWheelEvent>

#include <cstdlib>

#include "qt_window/virtual_keys.h"
#include "qt_window/widget_handles.h"

namespace nivra {
namespace {

std::intptr_t procedureWord(WindowProcedure procedure) {
    return reinterpret_cast<std::intptr_t>(procedure);
}

// Describes the image's own memory without copying it, so the result is valid only while that
// image lives and is not reassigned. bits() first detaches the image from shared copies, so writes
// through the result change this image alone.
PixelBitmap pixelsOf(QImage& image) {
    return PixelBitmap{static_cast<std::int32_t>(image.width()),
                       static_cast<std::int32_t>(image.height()),
                       static_cast<std::int32_t>(image.bytesPerLine()), image.bits()};
}

// Qt's button state is the one after the event: the message for releasing the left button carries
// no MK_LBUTTON, the one for pressing it does.
std::uint32_t mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    std::uint32_t flags = 0;
    if (buttons & Qt::LeftButton) {
        flags |= win::MK_LBUTTON;
    }
    if (buttons & Qt::RightButton) {
        flags |= win::MK_RBUTTON;
    }
    if (buttons & Qt::MiddleButton) {
        flags |= win::MK_MBUTTON;
    }
    if (modifiers & Qt::ShiftModifier) {
        flags |= win::MK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= win::MK_CONTROL;
    }
    return flags;
}

// The three tables share one order, left 0, right 1, middle 2, so a single column picks the
// message for press, release and double click. A move is told by the event type alone.
MessageId mouseMessage(QEvent::Type type, Qt::MouseButton button) {
    const int column = button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
    static constexpr MessageId kDown[] = {win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN,
                                          win::WM_MBUTTONDOWN};
    static constexpr MessageId kUp[] = {win::WM_LBUTTONUP, win::WM_RBUTTONUP, win::WM_MBUTTONUP};
    static constexpr MessageId kDouble[] = {win::WM_LBUTTONDBLCLK, win::WM_RBUTTONDBLCLK,
                                            win::WM_MBUTTONDBLCLK};
    switch (type) {
        case QEvent::MouseButtonPress:
            return kDown[column];
        case QEvent::MouseButtonRelease:
            return kUp[column];
        case QEvent::MouseButtonDblClick:
            return kDouble[column];
        default:
            return win::WM_MOUSEMOVE;
    }
}

// lParam of a key message: repeat count 1, the extended-key bit, and the previous-state bit
// for a held key.
LParam keyLParam(const QKeyEvent& key, bool release) {
    // A first press of a plain key gives 1, a repeat of it 0x40000001, and the release of an
    // extended key 0xC1000001. The bits are gathered unsigned so that bit 31 can be set without
    // touching a sign.
    const bool keypad = key.modifiers() & Qt::KeypadModifier;
    std::uint32_t bits = 1;
    if (virtual_keys::isExtendedKey(key.key(), keypad)) {
        bits |= 1u << 24;
    }
    // A key being released was down before, so a release sets the previous-state bit as well as
    // the release bit below.
    if (key.isAutoRepeat() || release) {
        bits |= 1u << 30;
    }
    if (release) {
        bits |= 1u << 31;
    }
    return static_cast<LParam>(bits);
}

}  // namespace

// Sits on the application object, so it sees a key press before the filters of the receiving
// widget do: hooks run ahead of the window procedure. It returns false throughout, so hooks can
// watch a key press but not hold it back.
class QtWindowSystem::HookFilter : public QObject {
public:
    explicit HookFilter(QtWindowSystem& windows) : m_windows(windows) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            m_windows.runHooks(receiver, event);
        }
        return false;
    }

private:
    QtWindowSystem& m_windows;
};

QtWindowSystem::QtWindowSystem() = default;

QtWindowSystem::~QtWindowSystem() {
    // qApp is null once the application object is gone, and the filter then has nothing left to be
    // removed from.
    if (m_hookFilter && qApp != nullptr) {
        qApp->removeEventFilter(m_hookFilter.get());
    }
    for (auto& [handle, record] : m_hosts) {
        // Widgets can outlive this object. Filter and connection are cut while the members still
        // exist, so no event or destroyed signal reaches a half-destroyed system.
        if (record.widget) {
            record.widget->removeEventFilter(this);
            disconnect(record.widget, nullptr, this, nullptr);
        }
    }
}

WindowHandle QtWindowSystem::handleOf(const QWidget* widget) {
    return handleOfWidget(widget);
}

QWidget* QtWindowSystem::widgetOf(WindowHandle window) {
    return widgetOfHandle(window);
}

// The default procedure, for widgets without one of their own and for messages a procedure does
// not want. It handles nothing itself: it marks the deliveries under way for the window, and
// deliverEvent then lets the event through. The widget's own handling therefore runs after the
// procedure has returned, not inside this call.
LResult QtWindowSystem::widgetProcedure(WindowSystem& windows, WindowHandle window,
                                        MessageId /*message*/, WParam /*wParam*/,
                                        LParam /*lParam*/) {
    auto& self = static_cast<QtWindowSystem&>(windows);
    for (Delivery* delivery : self.m_deliveries) {
        if (delivery->window == window) {
            delivery->passedOn = true;
        }
    }
    return 0;
}

// Lookup that makes no record, for calls that only read or clean up.
QtWindowSystem::Host* QtWindowSystem::existingHost(WindowHandle window) {
    auto it = m_hosts.find(window);
    return it != m_hosts.end() ? &it->second : nullptr;
}

// Gives the record of a window and makes it on first need; null when the handle has no widget. A
// new record starts with widgetProcedure, so the widget behaves as before until a procedure is
// set.
QtWindowSystem::Host* QtWindowSystem::host(WindowHandle window) {
    if (Host* record = existingHost(window)) {
        return record;
    }
    QWidget* widget = widgetOf(window);
    if (widget == nullptr) {
        return nullptr;
    }
    Host& record = m_hosts[window];
    record.widget = widget;
    record.procedure = &QtWindowSystem::widgetProcedure;
    record.lastSize = widget->size();
    // Connected once per record. The handle is captured rather than the widget, because the record
    // has to be found by it while the widget is going away.
    connect(widget, &QObject::destroyed, this, [this, window] { onDestroyed(window); });
    return &record;
}

void QtWindowSystem::onDestroyed(WindowHandle window) {
    Host* record = existingHost(window);
    if (record == nullptr) {
        return;
    }
    // The window is still a window while its procedure handles WM_DESTROY.
    if (record->procedure != &QtWindowSystem::widgetProcedure) {
        // The delivery on top of the stack is not a painting one, so a beginPaint and endPaint
        // made from WM_DESTROY draw nothing on the dying widget.
        Delivery delivery;
        delivery.window = window;
        m_deliveries.push_back(&delivery);
        record->procedure(*this, window, win::WM_DESTROY, 0, 0);
        m_deliveries.pop_back();
    }
    if (m_capture == window) {
        m_capture = 0;
    }
    // Erased only after the procedure ran, so it can still read and remove its properties during
    // WM_DESTROY. A later widget with the same handle starts with a fresh record.
    m_hosts.erase(window);
}

LResult QtWindowSystem::deliver(WindowHandle window, Host& record, MessageId message, WParam wParam,
                                LParam lParam) {
    return record.procedure(*this, window, message, wParam, lParam);
}

// Returning true stops the event before the widget sees it. Widgets with no record or with the
// default procedure keep their events untouched.
bool QtWindowSystem::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    const WindowHandle window = handleOf(widget);
    Host* record = existingHost(window);
    if (record == nullptr || record->procedure == &QtWindowSystem::widgetProcedure) {
        return false;
    }
    return deliverEvent(window, *record, event);
}

bool QtWindowSystem::deliverEvent(WindowHandle window, Host& record, QEvent* event) {
    QWidget* widget = record.widget;
    if (widget == nullptr) {
        return false;
    }
    if (event->type() == QEvent::Paint && (record.exStyle & win::WS_EX_LAYERED)) {
        // A layered window shows its last layered update and gets no WM_PAINT.
        if (record.layered.isNull()) {
            return false;
        }
        QPainter painter(widget);
        // Source mode replaces the pixels including their alpha; the default mode would blend
        // transparent parts of the update over what is already there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, record.layered);
        return true;
    }

    // Lives on this call's stack while m_deliveries points to it, so every way out of the switch
    // must reach the pop_back below: a case may break but not return. A message that triggers
    // another event nests, and the innermost delivery is at the back.
    Delivery delivery;
    delivery.window = window;
    m_deliveries.push_back(&delivery);
    bool delivered = true;
    switch (event->type()) {
        case QEvent::Paint:
            // beginPaint takes its rectangle from here, and endPaint needs the mark to know that
            // it may draw: Qt allows painting on a widget only during its paint event.
            delivery.painting = true;
            delivery.paintRect = static_cast<QPaintEvent*>(event)->rect();
            deliver(window, record, win::WM_PAINT, 0, 0);
            break;
        case QEvent::Resize: {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            record.lastSize = size;
            // The top-level window is asked, since a child widget is not maximized itself.
            const WParam kind = widget->window()->isMaximized() ? 2 : 0;
            deliver(window, record, win::WM_SIZE, kind, makeLParam(size.width(), size.height()));
            break;
        }
        case QEvent::KeyPress: {
            const auto& key = *static_cast<QKeyEvent*>(event);
            const bool keypad = key.modifiers() & Qt::KeypadModifier;
            const LParam lParam = keyLParam(key, false);
            // A key without a virtual key code gets no WM_KEYDOWN, but its text still follows.
            if (const std::uint32_t virtualKey = virtual_keys::fromQtKey(key.key(), keypad)) {
                deliver(window, record, win::WM_KEYDOWN, virtualKey, lParam);
            }
            const QString text = key.text();
            // The characters are sent here because translateMessage makes none. Each UTF-16 unit
            // is one message, so a character outside the basic plane arrives as two WM_CHAR
            // messages, high surrogate first.
            for (QChar character : text) {
                deliver(window, record, win::WM_CHAR, character.unicode(), lParam);
            }
            break;
        }
        case QEvent::KeyRelease: {
            const auto& key = *static_cast<QKeyEvent*>(event);
            const bool keypad = key.modifiers() & Qt::KeypadModifier;
            if (const std::uint32_t virtualKey = virtual_keys::fromQtKey(key.key(), keypad)) {
                deliver(window, record, win::WM_KEYUP, virtualKey, keyLParam(key, true));
            } else {
                // With no code there is no message to send, and the release goes on to the widget.
                delivered = false;
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto& mouse = *static_cast<QMouseEvent*>(event);
            const QPoint position = mouse.position().toPoint();
            // The cursor message goes first, as in Win32, so the procedure can choose the cursor
            // before it handles the move.
            if (event->type() == QEvent::MouseMove) {
                deliver(window, record, win::WM_SETCURSOR, window,
                        makeLParam(static_cast<std::int32_t>(win::HTCLIENT), win::WM_MOUSEMOVE));
            }
            deliver(window, record, mouseMessage(event->type(), mouse.button()),
                    mouseFlags(mouse.buttons(), mouse.modifiers()),
                    makeLParam(position.x(), position.y()));
            break;
        }
        case QEvent::Wheel: {
            const auto& wheel = *static_cast<QWheelEvent*>(event);
            // Wheel messages carry screen coordinates, unlike the other mouse messages above,
            // which carry client ones. Qt reports 120 for a usual wheel notch, the unit
            // WM_MOUSEWHEEL expects, so the delta needs no conversion.
            const QPoint global = wheel.globalPosition().toPoint();
            const auto flags =
                static_cast<std::int32_t>(mouseFlags(wheel.buttons(), wheel.modifiers()));
            deliver(window, record, win::WM_MOUSEWHEEL, makeWParam(flags, wheel.angleDelta().y()),
                    makeLParam(global.x(), global.y()));
            break;
        }
        case QEvent::ContextMenu: {
            const auto& menu = *static_cast<QContextMenuEvent*>(event);
            // A menu opened from the keyboard has no mouse position; Win32 code expects -1 then
            // and picks a place itself.
            const LParam where = menu.reason() == QContextMenuEvent::Keyboard
                                     ? LParam{-1}
                                     : makeLParam(menu.globalPos().x(), menu.globalPos().y());
            deliver(window, record, win::WM_CONTEXTMENU, window, where);
            break;
        }
        case QEvent::FocusIn:
            deliver(window, record, win::WM_SETFOCUS, 0, 0);
            break;
        case QEvent::FocusOut:
            deliver(window, record, win::WM_KILLFOCUS, 0, 0);
            break;
        default:
            delivered = false;
            break;
    }
    m_deliveries.pop_back();
    // One mark covers all messages of the event. If a key press has its WM_KEYDOWN handled but its
    // WM_CHAR passed on, the widget still receives the whole key press.
    return delivered && !delivery.passedOn;
}

bool QtWindowSystem::isWindow(WindowHandle window) {
    // The record counts too, so the handle is still a window during WM_DESTROY.
    return existingHost(window) != nullptr || widgetOf(window) != nullptr;
}

// Makes the record if needed, so an untouched widget reports widgetProcedure. A caller that sets
// its own procedure can keep that value and pass messages on through callWindowProc.
std::intptr_t QtWindowSystem::getWindowLongPtr(WindowHandle window, int index) {
    Host* record = host(window);
    if (record == nullptr) {
        return 0;
    }
    if (index == win::GWL_WNDPROC) {
        return procedureWord(record->procedure);
    }
    return index == win::GWL_EXSTYLE ? record->exStyle : 0;
}

std::intptr_t QtWindowSystem::setWindowLongPtr(WindowHandle window, int index,
                                               std::intptr_t value) {
    Host* record = host(window);
    if (record == nullptr) {
        return 0;
    }
    if (index == win::GWL_EXSTYLE) {
        const std::intptr_t previous = record->exStyle;
        record->exStyle = value;
        // Whether a paint event shows the layered image depends on this style, so a change calls
        // for a repaint.
        if (record->widget) {
            record->widget->update();
        }
        return previous;
    }
    if (index != win::GWL_WNDPROC) {
        return 0;
    }
    const std::intptr_t previous = procedureWord(record->procedure);
    auto procedure = reinterpret_cast<WindowProcedure>(value);
    // Setting null puts the default procedure back, so a record has a procedure to call at any
    // time.
    record->procedure = procedure != nullptr ? procedure : &QtWindowSystem::widgetProcedure;
    if (record->widget) {
        if (record->procedure == &QtWindowSystem::widgetProcedure) {
            record->widget->removeEventFilter(this);
        } else {
            // Qt keeps one entry per filter object, so replacing one procedure by another does not
            // deliver events twice.
            record->widget->installEventFilter(this);
            // Without tracking, Qt sends moves only while a button is down, and the procedure
            // would miss plain hovering.
            record->widget->setMouseTracking(true);
        }
    }
    return previous;
}

// Calls the procedure without a new delivery, so a chain of procedures that ends in
// widgetProcedure marks the event that started it.
LResult QtWindowSystem::callWindowProc(WindowProcedure procedure, WindowHandle window,
                                       MessageId message, WParam wParam, LParam lParam) {
    if (procedure == nullptr) {
        procedure = &QtWindowSystem::widgetProcedure;
    }
    return procedure(*this, window, message, wParam, lParam);
}

LResult QtWindowSystem::defWindowProc(WindowHandle window, MessageId message, WParam wParam,
                                      LParam lParam) {
    return widgetProcedure(*this, window, message, wParam, lParam);
}

// Keeps the bare pointer. What it points to stays the caller's to free, since dropping the record
// on destruction only forgets it.
bool QtWindowSystem::setProp(WindowHandle window, const char* name, void* data) {
    Host* record = host(window);
    if (record == nullptr || name == nullptr) {
        return false;
    }
    record->properties[name] = data;
    return true;
}

void* QtWindowSystem::getProp(WindowHandle window, const char* name) {
    Host* record = existingHost(window);
    if (record == nullptr || name == nullptr) {
        return nullptr;
    }
    auto it = record->properties.find(name);
    return it != record->properties.end() ? it->second : nullptr;
}

// Hands the pointer back so that the caller can free what it stored; null when there was none.
void* QtWindowSystem::removeProp(WindowHandle window, const char* name) {
    Host* record = existingHost(window);
    if (record == nullptr || name == nullptr) {
        return nullptr;
    }
    auto it = record->properties.find(name);
    if (it == record->properties.end()) {
        return nullptr;
    }
    void* data = it->second;
    record->properties.erase(it);
    return data;
}

Rect QtWindowSystem::getClientRect(WindowHandle window) {
    if (QWidget* widget = widgetOf(window)) {
        return Rect{0, 0, widget->width(), widget->height()};
    }
    // Without a live widget the last known size answers, so a procedure handling WM_DESTROY can
    // still ask for it. An unknown handle gives an empty rectangle.
    if (Host* record = existingHost(window)) {
        return Rect{0, 0, record->lastSize.width(), record->lastSize.height()};
    }
    return Rect{};
}

QtWindowSystem::Bitmap* QtWindowSystem::newBitmap(int width, int height) {
    auto bitmap = std::make_unique<Bitmap>();
    // A QImage without width or height has no memory, so the image is at least 1 by 1 while
    // `pixels` reports the size asked for: 0 by 20 gives an image of 1 by 20 and a reported width
    // of 0.
    bitmap->image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    bitmap->image.fill(Qt::transparent);
    bitmap->pixels = pixelsOf(bitmap->image);
    bitmap->pixels.width = std::max(width, 0);
    bitmap->pixels.height = std::max(height, 0);
    Bitmap* raw = bitmap.get();
    // The map owns the bitmap under the address of its `pixels`, which is the handle callers hold.
    // The bitmap is allocated on its own, so that address stays the same when it moves into the
    // map.
    m_bitmaps[&raw->pixels] = std::move(bitmap);
    return raw;
}

// Gives the procedure an empty bitmap of the full client size, so it can draw in client
// coordinates. One paint is remembered at a time: endPaint has to come before the next beginPaint.
DeviceContext QtWindowSystem::beginPaint(WindowHandle window, PaintStruct& paint) {
    const Rect client = getClientRect(window);
    Bitmap* bitmap = newBitmap(client.width(), client.height());
    m_paintDc = createCompatibleDC(nullptr);
    m_paintDc->bitmap = &bitmap->pixels;
    m_paintBitmap = &bitmap->pixels;
    paint.dc = m_paintDc;
    paint.erase = false;
    paint.paint = client;
    if (!m_deliveries.empty() && m_deliveries.back()->window == window &&
        m_deliveries.back()->painting) {
        const QRect r = m_deliveries.back()->paintRect;
        // QRect::right() is the last column inside, while Rect ends one past it. A rectangle at
        // left 10 with width 5 has right() 14 but needs 15 here, so the edges come from width and
        // height.
        paint.paint = Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    return m_paintDc;
}

void QtWindowSystem::endPaint(WindowHandle window, const PaintStruct& paint) {
    const bool inPaintEvent = !m_deliveries.empty() && m_deliveries.back()->window == window &&
                              m_deliveries.back()->painting;
    QWidget* widget = widgetOf(window);
    // Outside a paint event of this window the drawing is dropped, as Qt would not accept it; the
    // bitmap and context below go in either case.
    if (inPaintEvent && widget != nullptr && m_paintBitmap != nullptr) {
        auto it = m_bitmaps.find(m_paintBitmap);
        if (it != m_bitmaps.end()) {
            const QRect area(paint.paint.left, paint.paint.top, paint.paint.width(),
                             paint.paint.height());
            QPainter painter(widget);
            // Only the area to be painted is copied, from and to the same position, because the
            // bitmap covers the whole client area.
            painter.drawImage(area.topLeft(), it->second->image, area);
        }
    }
    if (m_paintBitmap != nullptr) {
        m_bitmaps.erase(m_paintBitmap);
        m_paintBitmap = nullptr;
    }
    if (m_paintDc != nullptr) {
        m_dcs.erase(m_paintDc);
        m_paintDc = nullptr;
    }
}

// A plain copy whatever the raster operation; it fails when either context has no bitmap selected.
bool QtWindowSystem::bitBlt(DeviceContext target, int x, int y, int width, int height,
                            DeviceContext source, int sourceX, int sourceY, std::uint32_t /*rop*/) {
    if (target == nullptr || source == nullptr || target->bitmap == nullptr ||
        source->bitmap == nullptr || source->bitmap->bits == nullptr) {
        return false;
    }
    copyPixels(*target->bitmap, x, y, width, height, *source->bitmap, sourceX, sourceY);
    return true;
}

bool QtWindowSystem::invalidateRect(WindowHandle window, const Rect* rect, bool /*erase*/) {
    QWidget* widget = widgetOf(window);
    if (widget == nullptr) {
        return false;
    }
    if (rect == nullptr) {
        // update() only schedules: the WM_PAINT comes later from the event loop, and several
        // requests may be merged into one.
        widget->update();
    } else {
        widget->update(QRect(rect->left, rect->top, rect->width(), rect->height()));
    }
    return true;
}

// The context draws on a new transparent bitmap of the client size, not on the widget. It must go
// back through releaseDC, which drops both.
DeviceContext QtWindowSystem::getDC(WindowHandle window) {
    const Rect client = getClientRect(window);
    DeviceContext dc = createCompatibleDC(nullptr);
    dc->bitmap = &newBitmap(client.width(), client.height())->pixels;
    return dc;
}

int QtWindowSystem::releaseDC(WindowHandle /*window*/, DeviceContext dc) {
    if (dc == nullptr || m_dcs.count(dc) == 0) {
        return 0;
    }
    // Drops whatever bitmap the context holds now, so a caller that selected another one has to
    // select the first one back before. Read before the context itself is erased.
    if (dc->bitmap != nullptr) {
        m_bitmaps.erase(dc->bitmap);
    }
    m_dcs.erase(dc);
    return 1;
}

PixelBitmap* QtWindowSystem::getCurrentBitmap(DeviceContext dc) {
    return dc != nullptr ? dc->bitmap : nullptr;
}

bool QtWindowSystem::getBitmapInfo(PixelBitmap* bitmap, BitmapInfo& info) {
    if (bitmap == nullptr) {
        return false;
    }
    info.width = bitmap->width;
    info.height = bitmap->height;
    info.widthBytes = bitmap->stride;
    info.planes = 1;
    info.bitsPerPixel = 32;
    return true;
}

// Takes a snapshot of the source pixels, so the caller may delete its bitmap afterwards. The
// picture appears with the next paint event, provided the window has WS_EX_LAYERED set; position,
// key and blend values are not used.
bool QtWindowSystem::updateLayeredWindow(WindowHandle window, DeviceContext /*screen*/,
                                         const Point* /*position*/, const Size* size,
                                         DeviceContext source, const Point* sourcePosition,
                                         ColorRef /*key*/, const BlendFunction* /*blend*/,
                                         std::uint32_t /*flags*/) {
    Host* record = host(window);
    if (record == nullptr || size == nullptr || source == nullptr || source->bitmap == nullptr ||
        source->bitmap->bits == nullptr || size->cx <= 0 || size->cy <= 0) {
        return false;
    }
    QImage image(size->cx, size->cy, QImage::Format_ARGB32);
    // A new QImage has undefined contents; whatever copyPixels leaves untouched must be
    // transparent.
    image.fill(Qt::transparent);
    const PixelBitmap target = pixelsOf(image);
    const Point from = sourcePosition != nullptr ? *sourcePosition : Point{};
    copyPixels(target, 0, 0, size->cx, size->cy, *source->bitmap, from.x, from.y);
    record->layered = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (record->widget) {
        record->widget->update();
    }
    return true;
}

DeviceContext QtWindowSystem::createCompatibleDC(DeviceContext /*dc*/) {
    auto dc = std::make_unique<DeviceContextData>();
    DeviceContext handle = dc.get();
    // The map owns the context until deleteDC, releaseDC or endPaint erases it; the handle is its
    // address.
    m_dcs[handle] = std::move(dc);
    return handle;
}

PixelBitmap* QtWindowSystem::createCompatibleBitmap(DeviceContext /*dc*/, int width, int height) {
    return &newBitmap(width, height)->pixels;
}

// Changes no ownership. The previous bitmap is returned so that the caller can select it back.
PixelBitmap* QtWindowSystem::selectBitmap(DeviceContext dc, PixelBitmap* bitmap) {
    if (dc == nullptr) {
        return nullptr;
    }
    PixelBitmap* previous = dc->bitmap;
    dc->bitmap = bitmap;
    return previous;
}

// Contexts are not told: one that still has the bitmap selected keeps a dangling pointer, so
// select another first.
bool QtWindowSystem::deleteBitmap(PixelBitmap* bitmap) {
    return m_bitmaps.erase(bitmap) == 1;
}

// The selected bitmap stays and needs its own deleteBitmap.
bool QtWindowSystem::deleteDC(DeviceContext dc) {
    return m_dcs.erase(dc) == 1;
}

WindowHandle QtWindowSystem::getFocus() {
    return handleOf(QApplication::focusWidget());
}

WindowHandle QtWindowSystem::setFocus(WindowHandle window) {
    // Read before the focus moves, as the caller expects the old holder. A handle without a widget
    // leaves the focus where it is.
    const WindowHandle previous = getFocus();
    if (QWidget* widget = widgetOf(window)) {
        widget->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

// Qt already sends the moves of a pressed button to the widget it was pressed in: capture is
// only remembered.
WindowHandle QtWindowSystem::setCapture(WindowHandle window) {
    const WindowHandle previous = m_capture;
    m_capture = window;
    return previous;
}

bool QtWindowSystem::releaseCapture() {
    m_capture = 0;
    return true;
}

bool QtWindowSystem::screenToClient(WindowHandle window, Point& point) {
    QWidget* widget = widgetOf(window);
    if (widget == nullptr) {
        return false;
    }
    // Converts in place; on failure the point keeps its screen coordinates.
    const QPoint local = widget->mapFromGlobal(QPoint(point.x, point.y));
    point = Point{local.x(), local.y()};
    return true;
}

bool QtWindowSystem::isZoomed(WindowHandle window) {
    QWidget* widget = widgetOf(window);
    return widget != nullptr && widget->window()->isMaximized();
}

InputContext QtWindowSystem::immGetContext(WindowHandle window) {
    // The window handle itself serves as the context. host() makes the record here, which is what
    // the two placement calls below look up.
    return host(window) != nullptr ? window : 0;
}

// Qt asks the focused widget where its input method goes (the web view answers from its own
// caret), so a placement has nothing to change here: it only succeeds for a known host.
bool QtWindowSystem::immSetCandidateWindow(InputContext context, const CandidateForm& /*form*/) {
    return existingHost(context) != nullptr;
}

bool QtWindowSystem::immSetCompositionWindow(InputContext context,
                                             const CompositionForm& /*form*/) {
    return existingHost(context) != nullptr;
}

bool QtWindowSystem::immReleaseContext(WindowHandle /*window*/, InputContext /*context*/) {
    return true;
}

HookHandle QtWindowSystem::setWindowsHookEx(int hookId, HookProcedure procedure, ThreadId thread) {
    // Only message hooks for the calling thread are taken, and only once the application exists,
    // since its event filter is what runs them.
    if (hookId != win::WH_GETMESSAGE || procedure == nullptr || thread != getCurrentThreadId() ||
        qApp == nullptr) {
        return 0;
    }
    if (!m_hookFilter) {
        m_hookFilter = std::make_unique<HookFilter>(*this);
        qApp->installEventFilter(m_hookFilter.get());
    }
    // Counting starts at 1, so 0 remains the sign of failure.
    static HookHandle next = 0;
    const HookHandle handle = ++next;
    // The newest hook runs first.
    m_hooks.insert(m_hooks.begin(), InstalledHook{handle, procedure});
    return handle;
}

// Runs the hook installed before the given one. With hooks 1, 2 and 3 the list is 3, 2, 1: from 2
// the call goes to 1, and from 1 it returns 0. Each hook decides whether the chain goes on.
LResult QtWindowSystem::callNextHookEx(HookHandle hook, int code, WParam wParam, LParam lParam) {
    for (std::size_t i = 0; i < m_hooks.size(); ++i) {
        if (m_hooks[i].handle == hook && i + 1 < m_hooks.size()) {
            return m_hooks[i + 1].procedure(*this, code, wParam, lParam);
        }
    }
    return 0;
}

void QtWindowSystem::runHooks(QObject* receiver, QEvent* event) {
    // A key event travels up the widget tree as the same object: the loop takes it once.
    if (m_hooks.empty() || event == m_lastHookedEvent || !event->spontaneous()) {
        return;
    }
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget == nullptr) {
        return;
    }
    // Set only after the widget check, so a receiver that is no widget does not use up the event
    // for the widget it reaches next.
    m_lastHookedEvent = event;
    const auto& key = *static_cast<QKeyEvent*>(event);
    Message message;
    message.window = handleOf(widget);
    message.message = win::WM_KEYDOWN;
    // A key without a virtual key code still reaches the hooks, with 0 here.
    message.wParam = virtual_keys::fromQtKey(key.key(), key.modifiers() & Qt::KeypadModifier);
    message.lParam = keyLParam(key, false);
    message.time = static_cast<std::uint32_t>(key.timestamp());
    // Only the newest hook is called; the others run if it calls callNextHookEx. The message lives
    // on this stack, so a hook must not keep the pointer, and changes to it are not read back.
    m_hooks.front().procedure(*this, win::HC_ACTION, win::PM_REMOVE,
                              reinterpret_cast<LParam>(&message));
}

ThreadId QtWindowSystem::getCurrentThreadId() {
    return static_cast<ThreadId>(reinterpret_cast<std::uintptr_t>(QThread::currentThreadId()));
}

// Qt makes the characters of key presses itself.
bool QtWindowSystem::translateMessage(const Message& /*message*/) {
    return true;
}

LResult QtWindowSystem::dispatchMessage(const Message& message) {
    Host* record = existingHost(message.window);
    // With the default procedure there is nothing to do, as Qt delivers its events itself. No
    // delivery is opened here, so a message passed on from this call starts no handling by the
    // widget.
    if (record == nullptr || record->procedure == &QtWindowSystem::widgetProcedure) {
        return 0;
    }
    return record->procedure(*this, message.window, message.message, message.wParam,
                             message.lParam);
}

void* QtWindowSystem::heapAlloc(std::size_t bytes, bool zero) {
    // Both branches give memory that heapFree can return with free(); null when there is none
    // left.
    return zero ? std::calloc(1, bytes) : std::malloc(bytes);
}

bool QtWindowSystem::heapFree(void* block) {
    std::free(block);
    return true;
}

}  // namespace nivra
