// tarvok_xwindow: finds a top-level window of the X display by its title,
// for the real-window test.
//
//   tarvok_xwindow wait TITLE SECONDS   until such a window is on screen
//   tarvok_xwindow shot TITLE FILE      its picture, as a binary PPM file
//   tarvok_xwindow close TITLE          asks it to close (WM_DELETE_WINDOW),
//                                       as a window manager's close button does
//
// Exit status 0 on success, 1 when there is no such window or the display
// cannot be opened, 2 for a bad command line.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Windows come and go while the tree is walked (SDL makes and drops windows
// of its own at start-up): a request on a window that is gone just fails.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

bool hasTitle(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    const bool same = XFetchName(display, window, &name) && name && title == name;
    if (name)
        XFree(name);
    return same;
}

bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth first from the root: without a window manager the program's window
// is a child of the root, with one it sits inside a frame.
Window findWindow(Display* display, Window parent, const std::string& title)
{
    if (hasTitle(display, parent, title) && isViewable(display, parent))
        return parent;
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++)
        found = findWindow(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

int waitForWindow(Display* display, const std::string& title, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!findWindow(display, DefaultRootWindow(display), title)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "tarvok_xwindow: no window \"%s\" after %d s\n", title.c_str(), seconds);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// The bits of a channel mask, as 8 bits.
unsigned char channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        shift++;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / top);
}

int savePicture(Display* display, Window window, const std::string& path)
{
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes))
        image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    FILE* file = image ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!file) {
        std::fprintf(stderr, "tarvok_xwindow: cannot save the picture into %s\n", path.c_str());
        if (image)
            XDestroyImage(image);
        return 1;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; y++)
        for (int x = 0; x < image->width; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                          channel(pixel, image->blue_mask)};
            std::fwrite(rgb, 1, 3, file);
        }
    std::fclose(file);
    XDestroyImage(image);
    return 0;
}

int askToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int run(Display* display, const std::string& command, const std::string& title, const char* argument)
{
    if (command == "wait" && argument)
        return waitForWindow(display, title, std::stoi(argument));
    const Window window = findWindow(display, DefaultRootWindow(display), title);
    if (!window) {
        std::fprintf(stderr, "tarvok_xwindow: no window \"%s\"\n", title.c_str());
        return 1;
    }
    if (command == "shot" && argument)
        return savePicture(display, window, argument);
    if (command == "close")
        return askToClose(display, window);
    std::fprintf(stderr, "usage: tarvok_xwindow wait TITLE SECONDS | shot TITLE FILE | close TITLE\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarvok_xwindow wait TITLE SECONDS | shot TITLE FILE | close TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tarvok_xwindow: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreError);
    const int status = run(display, argv[1], argv[2], argc > 3 ? argv[3] : nullptr);
    XCloseDisplay(display);
    return status;
}
