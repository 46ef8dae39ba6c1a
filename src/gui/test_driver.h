#pragma once

// A line protocol through which tests drive the running program, switched on by the environment
// variable NIVRA_TEST_DRIVER (never in normal use): "1" reads commands from standard input, any
// other value is the path of a FIFO to read them from. Answers go to standard output. It only
// reads the windows' state and does what a user could do (close the window, answer a message
// box); it prints no texts of the service (no cookies, no notes).
//
// Commands, one a line; each answer is one line starting with the command's name:
//   state             state {"title":..,"tabs":[..],"page":n,"width":w,"height":h,"modal":"..",
//                           "modalWindow":"..","focusMode":bool}
//   nav-text          nav-text "<visible text of the navigation bar>" (JSON string; null: no view)
//   screenshot PATH [about|syntax]  screenshot ok|failed  (a window as Qt renders it, as PNG)
//   click NAME        click ok|none     (the MainWindow button of that object name)
//   screen PATH       screen ok|failed      (the window's area of the screen)
//   wke-js SCRIPT     wke-js done   (runs the script in the sign-in page, as a user's input)
//   page N            page <current page>  (as a click on tab N; the change may be refused)
//   close             close requested   (the close button of MainWindow)
//   answer yes|no|CAPTION  answer ok|none  (the open message box; CAPTION: one of its buttons)
//   edit-type JSON    edit-type ok      (types the JSON string into the code editor: text as an
//                                        input method commits it, "\n" as the Return key)
//   edit-title JSON   edit-title ok     (types a new title over the title box's text)
//   edit-key backspace N | end   edit-key ok   (Backspace N times, or Ctrl+End, in the editor)
//   focus NAME        focus ok|none     (the window activated, the focus on that widget)
//   keys SEQ          keys ok           (a key combination, "Ctrl+F", pressed where the focus is)
//   type JSON         type ok           (text committed into the focused widget)
//   find-state        find-state {"bar":..,"status":..,"outline":..,"outlineItems":[..],
//                                 "topLine":n,"selection":[s,e],"focus":".."}
//   editor-digest     editor-digest <SHA-256 of the editor's UTF-8 text, hex> <its length>
// After MainWindow's created handler has run the program prints "ready".

#include <QObject>
#include <QSocketNotifier>
#include <string>

namespace nivra {

class QtToolkit;

class TestDriver : public QObject {
public:
    explicit TestDriver(QtToolkit& toolkit);
    ~TestDriver() override;

    static bool wanted();
    static void say(const std::string& line);

private:
    void readInput();
    void handle(const QString& line);

    static int openInput();

    QtToolkit& m_toolkit;
    int m_inputFd;
    int m_keepOpenFd = -1;  // a writer of our own, so the FIFO never reads as ended
    QSocketNotifier m_input;
    QByteArray m_buffer;
};

}  // namespace nivra
