#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Builds C sources through the staged compile.sh twice, side by side: once as on a machine
// with tcc, once with tcc hidden from the path, where the script falls back to cc; then runs
// both programs of each source the same way and keeps what they wrote.
//
// The sources get a line in front that renames their main to kl_inner_main and a driver after
// them (see add()); the driver says on standard error which compiler built it ("built by tcc",
// "built by cc"), as the compiler's own macro tells it.
class CompilerPair
{
public:
    enum Side
    {
        Tcc,
        Cc
    };
    struct Program
    {
        bool built = false;
        QString buildLog;
        QString builtBy; // the driver's first line on standard error
        bool ran = false;
        QString failure;   // why it did not run to its end with status 0
        QByteArray output; // standard output
        QByteArray audio;  // the file named AUDIO in its arguments, when there is one
    };
    struct Source
    {
        QString name;
        Program programs[2];
    };

    CompilerPair();
    CompilerPair(const CompilerPair&) = delete;
    CompilerPair& operator=(const CompilerPair&) = delete;

    // The work folder and the path without tcc; false, with `error`, when either cannot be made
    // or tcc is not installed.
    bool prepare(QString* error);

    // `source` (an emul.c) followed by `driver`, under `name`; its index.
    int add(const QString& name, const QByteArray& source, const QByteArray& driver);

    // Builds every source with both compilers, as many at once as there are cores.
    void build();
    // Runs every built program with `arguments` ("AUDIO" stands for a file of its own) and
    // `input` on standard input, as many at once as there are cores.
    void run(const QStringList& arguments, const QByteArray& input = QByteArray());
    // Per source: its input on standard input (for sources whose input differs).
    void run(const QStringList& arguments, const QList<QByteArray>& inputs);

    const QList<Source>& sources() const { return all; }

    // What differs between the two programs of `source`, or an empty text when they built,
    // ran and wrote the same bytes; differences are told by their first byte and frame.
    static QString difference(const Source& source);

private:
    QString folderOf(int source, Side side) const;

    QTemporaryDir work;
    QString noTccPath;
    QList<Source> all;
};
