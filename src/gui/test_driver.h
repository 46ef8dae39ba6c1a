#pragma once

// A line protocol on standard input and output through which tests drive the running program,
// switched on by the environment variable NIVRA_TEST_DRIVER=1 (never in normal use). It only
// reads the windows' state and does what a user could do (close the window, answer a message
// box); it prints no texts of the service (no cookies, no notes).
//
// Commands, one a line; each answer is one line starting with the command's name:
//   state             state {"title":..,"tabs":[..],"page":n,"width":w,"height":h,"modal":".."}
//   nav-text          nav-text "<visible text of the navigation bar>" (JSON string; null: no view)
//   screenshot PATH   screenshot ok|failed
//   close             close requested   (the close button of MainWindow)
//   answer yes|no     answer ok|none    (the open message box)
// After MainWindow's created handler has run the program prints "ready".

#include <QObject>
#include <QSocketNotifier>
#include <string>

namespace nivra {

class QtToolkit;

class TestDriver : public QObject {
public:
    explicit TestDriver(QtToolkit& toolkit);

    static bool wanted();
    static void say(const std::string& line);

private:
    void readInput();
    void handle(const QString& line);

    QtToolkit& m_toolkit;
    QSocketNotifier m_input;
    QByteArray m_buffer;
};

}  // namespace nivra
