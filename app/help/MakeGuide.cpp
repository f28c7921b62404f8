// Makes the quick-start guide, a PDF, from the help page the build made:
//   MakeGuide <help page (HTML)> <guide (PDF)>
// The build runs it on the offscreen platform; it needs no display.
#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: MakeGuide <help page> <guide>\n");
        return 2;
    }
    QFile page(args[1]);
    if (!page.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "MakeGuide: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QTextDocument document;
    document.setHtml(QString::fromUtf8(page.readAll()));

    // Written beside the guide first, so that a failed run leaves no half file.
    const QString partial = args[2] + ".part";
    {
        QPdfWriter writer(partial);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        writer.setTitle("QUELTA-U Quick Start Guide");
        writer.setCreator("QUELTA-U");
        document.print(&writer);
    }
    QFile::remove(args[2]);
    if (!QFile::rename(partial, args[2])) {
        std::fprintf(stderr, "MakeGuide: cannot write %s\n", qPrintable(args[2]));
        QFile::remove(partial);
        return 1;
    }
    return 0;
}
