// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one command on a private Xvfb, with DISPLAY set for it:
//   e2e_x_session [--screen WxH] [--xvfb PATH] [--log FILE] -- COMMAND...
// The real-window scenarios (run_e2e.py) and the X display beside weston (run_weston.py) get
// their X server here, from the same start as the C++ tests (servers::StartXvfb). The server
// is ended by its PID when the command ends, and dies with this launcher (and the command
// with it) when ctest kills it. Exits with the command's status.
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstdio>

#include "ChildProcess.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int width = 1024;
    int height = 768;
    std::string xvfbProgram = "Xvfb";
    QString log = QDir::temp().filePath(
        QStringLiteral("e2e-xvfb-%1.log").arg(QCoreApplication::applicationPid()));
    while (!args.isEmpty() && args.front() != QStringLiteral("--")) {
        const QString option = args.takeFirst();
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        if (option == QStringLiteral("--screen") && value.count(QLatin1Char('x')) == 1) {
            width = value.section(QLatin1Char('x'), 0, 0).toInt();
            height = value.section(QLatin1Char('x'), 1, 1).toInt();
        } else if (option == QStringLiteral("--xvfb")) {
            xvfbProgram = value.toStdString();
        } else if (option == QStringLiteral("--log")) {
            log = value;
        } else {
            args.clear();
        }
    }
    if (args.size() < 2 || width <= 0 || height <= 0) {
        std::fprintf(
            stderr,
            "usage: e2e_x_session [--screen WxH] [--xvfb PATH] [--log FILE] -- COMMAND...\n");
        return 2;
    }
    args.removeFirst();  // "--"

    servers::ChildProcess xvfb;
    const std::string display =
        servers::StartXvfb(xvfb, width, height, log.toStdString(), xvfbProgram);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start:\n%s\n",
                     servers::ReadFile(log.toStdString()).c_str());
        return 1;
    }
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    command.setProcessEnvironment(env);
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.setInputChannelMode(QProcess::ForwardedInputChannel);
    command.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    command.start(args.takeFirst(), args);
    if (!command.waitForStarted()) {
        std::fprintf(stderr, "e2e_x_session: %s\n", qPrintable(command.errorString()));
        return 1;
    }
    command.waitForFinished(-1);
    xvfb.Stop();
    QFile::remove(log);
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : 1;
}
