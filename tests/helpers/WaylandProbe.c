// A plain xdg-shell toplevel for the headless-compositor tests: a window of one colour that
// writes what happens to it (its size, pointer buttons with the pointer's place) to a log, one
// event a line, so a test can tell that the compositor placed it and passed it a click.
//   wayland-probe --log FILE [--color RRGGBB] [--app-id ID]
// With --virtual-pointer it shows nothing and holds a virtual pointer device open: a headless
// compositor has no input devices, so its seat offers clients no pointer, and the compositor's
// own cursor commands would reach nobody. It also moves that pointer on commands read from a
// FIFO, one a line, because a compositor may hand a client that holds a pressed button only
// the motion of a real device:
//   move X Y WIDTH HEIGHT N    (X, Y within WIDTH x HEIGHT, the layout's size)
//   press|release BUTTON N     (1 left, 2 middle, 3 right)
// and logs "done N" once the compositor has handled it.
//   wayland-probe --virtual-pointer [--log FILE] [--commands FIFO]
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

// The virtual pointer protocol of wlroots compositors, declared here because no package of the
// distribution ships its description. Only the manager's first request is sent; the device's
// requests are listed so that their numbers match.
static const struct wl_interface kVirtualPointerInterface;
static const struct wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointerInterface};
static const struct wl_interface* kNoTypes[5] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", kNoTypes},
};
static const struct wl_interface kManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, NULL};
static const struct wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},   {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},   {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},       {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes}, {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", kNoTypes},
};
static const struct wl_interface kVirtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                                             kPointerRequests,          0, NULL};

struct Probe {
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* wmBase;
    struct wl_seat* seat;
    struct wl_proxy* pointerManager;
    struct wl_pointer* pointer;
    struct wl_surface* surface;
    struct xdg_surface* xdgSurface;
    struct xdg_toplevel* toplevel;
    struct wl_buffer* buffer;
    int width, height;         // of the buffer attached last
    int pendingW, pendingH;    // from the last toplevel configure
    double pointerX, pointerY; // surface-local
    int buttonsDown;
    uint32_t color;
    FILE* log;
    int closed;
};

static void Log(struct Probe* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void Log(struct Probe* p, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(p->log, fmt, ap);
    va_end(ap);
    fputc('\n', p->log);
    fflush(p->log);
}

static void BufferRelease(void* data, struct wl_buffer* buffer) {
    struct Probe* p = data;
    if (buffer != p->buffer) wl_buffer_destroy(buffer);
}
static const struct wl_buffer_listener kBufferListener = {BufferRelease};

// A buffer of one colour; NULL when shared memory is not to be had.
static struct wl_buffer* MakeBuffer(struct Probe* p, int w, int h) {
    const int stride = w * 4;
    const size_t size = (size_t)stride * h;
    const int fd = memfd_create("wayland-probe", MFD_CLOEXEC);
    if (fd < 0) return NULL;
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        return NULL;
    }
    uint32_t* px = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (px == MAP_FAILED) {
        close(fd);
        return NULL;
    }
    for (size_t i = 0; i < size / 4; ++i) px[i] = 0xff000000u | p->color;
    munmap(px, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(p->shm, fd, (int32_t)size);
    struct wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b, &kBufferListener, p);
    return b;
}

static void WmPing(void* data, struct xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener kWmBaseListener = {WmPing};

static void SurfaceConfigure(void* data, struct xdg_surface* surface, uint32_t serial) {
    struct Probe* p = data;
    xdg_surface_ack_configure(surface, serial);
    // Zero leaves the size to the client.
    const int w = p->pendingW > 0 ? p->pendingW : 200, h = p->pendingH > 0 ? p->pendingH : 150;
    const int resized = w != p->width || h != p->height || !p->buffer;
    if (resized) {
        struct wl_buffer* old = p->buffer;
        p->buffer = MakeBuffer(p, w, h);
        if (!p->buffer) {
            Log(p, "error no buffer");
            p->closed = 1;
            return;
        }
        if (old) wl_buffer_destroy(old);
        p->width = w;
        p->height = h;
    }
    wl_surface_attach(p->surface, p->buffer, 0, 0);
    wl_surface_damage_buffer(p->surface, 0, 0, w, h);
    wl_surface_commit(p->surface);
    if (resized) Log(p, "size %d %d", w, h);
}
static const struct xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

static void ToplevelConfigure(void* data, struct xdg_toplevel* t, int32_t w, int32_t h,
                              struct wl_array* states) {
    struct Probe* p = data;
    p->pendingW = w;
    p->pendingH = h;
}
static void ToplevelClose(void* data, struct xdg_toplevel* t) {
    struct Probe* p = data;
    Log(p, "close");
    p->closed = 1;
}
static const struct xdg_toplevel_listener kToplevelListener = {.configure = ToplevelConfigure,
                                                               .close = ToplevelClose};

static void PointerEnter(void* data, struct wl_pointer* ptr, uint32_t serial, struct wl_surface* s,
                         wl_fixed_t x, wl_fixed_t y) {
    struct Probe* p = data;
    p->pointerX = wl_fixed_to_double(x);
    p->pointerY = wl_fixed_to_double(y);
    Log(p, "enter %d %d", (int)p->pointerX, (int)p->pointerY);
}
static void PointerLeave(void* data, struct wl_pointer* ptr, uint32_t serial,
                         struct wl_surface* s) {
    Log(data, "leave");
}
static void PointerMotion(void* data, struct wl_pointer* ptr, uint32_t time, wl_fixed_t x,
                          wl_fixed_t y) {
    struct Probe* p = data;
    p->pointerX = wl_fixed_to_double(x);
    p->pointerY = wl_fixed_to_double(y);
    // Only while dragging: hovering would flood the log.
    if (p->buttonsDown > 0) Log(p, "motion %d %d", (int)p->pointerX, (int)p->pointerY);
}
static void PointerButton(void* data, struct wl_pointer* ptr, uint32_t serial, uint32_t time,
                          uint32_t button, uint32_t state) {
    struct Probe* p = data;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        ++p->buttonsDown;
    else if (p->buttonsDown > 0)
        --p->buttonsDown;
    const char* name = button == BTN_LEFT ? "left" : button == BTN_RIGHT ? "right" : "other";
    Log(p, "%s %s %d %d", state == WL_POINTER_BUTTON_STATE_PRESSED ? "press" : "release", name,
        (int)p->pointerX, (int)p->pointerY);
}
static void PointerAxis(void* data, struct wl_pointer* ptr, uint32_t time, uint32_t axis,
                        wl_fixed_t value) {}
// Version 1 of the seat is bound, so no later pointer events arrive.
static const struct wl_pointer_listener kPointerListener = {.enter = PointerEnter,
                                                            .leave = PointerLeave,
                                                            .motion = PointerMotion,
                                                            .button = PointerButton,
                                                            .axis = PointerAxis};

static void SeatCapabilities(void* data, struct wl_seat* seat, uint32_t caps) {
    struct Probe* p = data;
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !p->pointer) {
        p->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(p->pointer, &kPointerListener, p);
    }
}
static void SeatName(void* data, struct wl_seat* seat, const char* name) {}
static const struct wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

static void RegistryGlobal(void* data, struct wl_registry* reg, uint32_t name, const char* iface,
                           uint32_t version) {
    struct Probe* p = data;
    if (!strcmp(iface, wl_compositor_interface.name)) {
        p->compositor = wl_registry_bind(reg, name, &wl_compositor_interface, 4);
    } else if (!strcmp(iface, wl_shm_interface.name)) {
        p->shm = wl_registry_bind(reg, name, &wl_shm_interface, 1);
    } else if (!strcmp(iface, xdg_wm_base_interface.name)) {
        p->wmBase = wl_registry_bind(reg, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(p->wmBase, &kWmBaseListener, p);
    } else if (!strcmp(iface, kManagerInterface.name)) {
        p->pointerManager = wl_registry_bind(reg, name, &kManagerInterface, 1);
    } else if (!strcmp(iface, wl_seat_interface.name) && !p->seat) {
        p->seat = wl_registry_bind(reg, name, &wl_seat_interface, 1);
        wl_seat_add_listener(p->seat, &kSeatListener, p);
    }
}
static void RegistryRemove(void* data, struct wl_registry* reg, uint32_t name) {}
static const struct wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryRemove};

static uint32_t NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// One command line for the virtual pointer; false when it is not one.
static int RunCommand(struct Probe* p, struct wl_display* display, struct wl_proxy* pointer,
                      const char* line) {
    enum { kMotionAbsolute = 1, kButton = 2, kFrame = 4 };
    unsigned x, y, w, h, button;
    char state[16];
    long n;
    if (sscanf(line, "move %u %u %u %u %ld", &x, &y, &w, &h, &n) == 5 && w > 0 && h > 0) {
        wl_proxy_marshal(pointer, kMotionAbsolute, NowMs(), x, y, w, h);
    } else if (sscanf(line, "%15s %u %ld", state, &button, &n) == 3 &&
               (!strcmp(state, "press") || !strcmp(state, "release")) && button >= 1 &&
               button <= 3) {
        const uint32_t code = button == 1 ? BTN_LEFT : button == 2 ? BTN_MIDDLE : BTN_RIGHT;
        wl_proxy_marshal(pointer, kButton, NowMs(), code,
                         !strcmp(state, "press") ? WL_POINTER_BUTTON_STATE_PRESSED
                                                 : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
        Log(p, "error bad command: %s", line);
        return 0;
    }
    wl_proxy_marshal(pointer, kFrame);
    if (wl_display_roundtrip(display) < 0) return 0;
    Log(p, "done %ld", n);
    return 1;
}

// Keeps the device and runs the commands from `fifo` until the compositor goes.
static int ServePointer(struct Probe* p, struct wl_display* display, struct wl_proxy* pointer,
                        const char* fifo) {
    // Opened for writing too, so that the FIFO never reads as ended between two writers.
    const int commands = fifo ? open(fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fifo && commands < 0) {
        Log(p, "error cannot open %s: %s", fifo, strerror(errno));
        return 1;
    }
    char buf[4096];
    size_t used = 0;
    for (;;) {
        if (wl_display_flush(display) < 0) return 0;
        struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {commands, POLLIN, 0}};
        if (poll(fds, commands >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 0;
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0) return 0;
        if (commands >= 0 && (fds[1].revents & POLLIN)) {
            const ssize_t got = read(commands, buf + used, sizeof buf - 1 - used);
            if (got <= 0) continue;
            used += (size_t)got;
            buf[used] = 0;
            char* start = buf;
            for (char* end; (end = strchr(start, '\n')); start = end + 1) {
                *end = 0;
                if (!RunCommand(p, display, pointer, start) && wl_display_get_error(display))
                    return 1;
            }
            used -= (size_t)(start - buf);
            memmove(buf, start, used);
            if (used == sizeof buf - 1) used = 0; // a line too long for anyone: dropped
        }
    }
}

int main(int argc, char** argv) {
    struct Probe p;
    memset(&p, 0, sizeof p);
    p.color = 0x20c040;
    const char* logPath = NULL;
    const char* appId = "wayland-probe";
    const char* commands = NULL;
    int virtualPointer = 0;
    for (int i = 1; i < argc; i += 2) {
        if (!strcmp(argv[i], "--virtual-pointer")) {
            virtualPointer = 1;
            --i;
        } else if (i + 1 >= argc) {
            fprintf(stderr, "wayland-probe: %s needs a value\n", argv[i]);
            return 2;
        } else if (!strcmp(argv[i], "--log"))
            logPath = argv[i + 1];
        else if (!strcmp(argv[i], "--color"))
            p.color = (uint32_t)strtoul(argv[i + 1], NULL, 16) & 0xffffffu;
        else if (!strcmp(argv[i], "--app-id"))
            appId = argv[i + 1];
        else if (!strcmp(argv[i], "--commands"))
            commands = argv[i + 1];
        else {
            fprintf(stderr, "wayland-probe: unknown switch %s\n", argv[i]);
            return 2;
        }
    }
    p.log = logPath ? fopen(logPath, "w") : stdout;
    if (!p.log) {
        fprintf(stderr, "wayland-probe: cannot write %s: %s\n", logPath, strerror(errno));
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        Log(&p, "error no display");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &p);
    wl_display_roundtrip(display);
    if (virtualPointer) {
        if (!p.pointerManager || !p.seat) {
            Log(&p, "error no virtual pointer manager");
            return 1;
        }
        struct wl_proxy* pointer = wl_proxy_marshal_constructor(
            p.pointerManager, 0, &kVirtualPointerInterface, p.seat, NULL);
        if (wl_display_roundtrip(display) < 0) {
            Log(&p, "error virtual pointer refused");
            return 1;
        }
        Log(&p, "virtual pointer");
        return ServePointer(&p, display, pointer, commands);
    }
    if (!p.compositor || !p.shm || !p.wmBase) {
        Log(&p, "error missing globals");
        return 1;
    }
    p.surface = wl_compositor_create_surface(p.compositor);
    p.xdgSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
    xdg_surface_add_listener(p.xdgSurface, &kSurfaceListener, &p);
    p.toplevel = xdg_surface_get_toplevel(p.xdgSurface);
    xdg_toplevel_add_listener(p.toplevel, &kToplevelListener, &p);
    xdg_toplevel_set_app_id(p.toplevel, appId);
    xdg_toplevel_set_title(p.toplevel, appId);
    wl_surface_commit(p.surface);
    Log(&p, "started");
    while (!p.closed && wl_display_dispatch(display) != -1) {
    }
    wl_display_disconnect(display);
    return 0;
}
