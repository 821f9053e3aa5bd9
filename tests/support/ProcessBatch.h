#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

// Child processes run side by side, a few at a time, each with its standard streams in files so
// that none stalls on a full pipe.
class ProcessBatch
{
public:
    struct Process
    {
        QString program;
        QStringList arguments;
        // Empty: the test's own working folder.
        QString folder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Empty: nothing on standard input.
        QString input;
        QString output;
        QString errors;
        int timeoutMs = 120000;

        // What became of it.
        bool startFailed = false;
        bool timedOut = false;
        bool crashed = false;
        int exitCode = -1;

        // It ran to its end, whatever its exit.
        bool finished() const { return !startFailed && !timedOut; }
        bool succeeded() const { return finished() && !crashed && exitCode == 0; }
        // Why it did not succeed, empty when it did.
        QString failure() const;
    };

    // At most `width` at a time; one that outlives its timeout is killed.
    static void run(std::vector<Process>& processes, int width);
};
