// Prints how long the memory viewer takes to paint a full window of rows for
// a small and a large image, at the top and at the end of the image. The
// time per paint should not depend on the image's size.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>

#include "app/viewer/hexview2.h"
#include "core/image/Hexlist2.h"

namespace {

void Measure(THexWindow& view, int size, bool atEnd, bool print)
{
    THexList image;
    image.SetSize(size);
    for (int a = 0; a < size; ++a) {
        image.SetValue(a, static_cast<uint8_t>(a * 7));
        image.SetStatus(a, a % 3 == 0 ? ps_verified : a % 5 == 0 ? ps_failed : ps_normal);
    }
    view.SetData(&image);
    if (atEnd)
        view.ScrollTo(THexWindow::scPosition, (size - 1) / 16 - view.VisibleLines(), false);
    const int paints = 200;
    view.viewport()->grab();  // warm up the glyph cache
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < paints; ++i)
        view.viewport()->grab();
    const double ms = timer.nsecsElapsed() / 1e6 / paints;
    if (print)
        std::printf("%8d bytes, %-6s %3d rows: %7.3f ms per paint\n", size, atEnd ? "end" : "top",
                view.PaintStats().Rows, ms);
    view.SetData(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    THexWindow view;
    view.resize(800, 600);
    view.show();
    // The first round only warms up fonts and caches.
    for (bool print : {false, true})
        for (int size : {1024, 256 * 1024})
            for (bool atEnd : {false, true})
                Measure(view, size, atEnd, print);
    return 0;
}
