/* window_probe: runs a desktop program on an X display and measures it from
 * the outside, the same way for any program:
 *   first-frame-ms  the time from start to the first screen change after
 *                   which the screen looks like it does once the program has
 *                   settled (under --tolerance of the sampled pixels
 *                   differ: 5 % by default, so a label or a downloaded
 *                   head picture arriving later does not count);
 *   cpu-percent     CPU of the whole process (every thread) over a window,
 *                   in % of one core;
 *   peak-rss-mib    the process's peak resident memory (VmHWM).
 *
 * usage: window_probe [options] -- PROGRAM ARGS...
 *   --settle S        the screen counts as settled S seconds after start (4)
 *   --cpu-from S      the CPU window starts S seconds after start (5)
 *   --cpu-for S       and lasts S seconds (10)
 *   --from-line TEXT  the CPU window starts when the program prints a line
 *                     starting with TEXT (its output is read and echoed)
 *   --to-line TEXT    and ends at such a line instead of after --cpu-for
 *   --tolerance F     the share of sampled pixels that may differ (0.05)
 *   --no-frame        skip the first-frame measurement
 * The program is ended with SIGTERM once the window is over. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kStep = 4, kMaxShots = 2000 };

typedef struct {
    double at;
    uint32_t* pixels;
} Shot;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static uint32_t* sample(Display* dpy, Window root, int w, int h, int* count) {
    XImage* img = XGetImage(dpy, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (img == NULL) {
        return NULL;
    }
    int n = 0;
    uint32_t* out = malloc(sizeof(uint32_t) * (size_t)((w / kStep + 1) * (h / kStep + 1)));
    for (int y = 0; y < h; y += kStep) {
        for (int x = 0; x < w; x += kStep) {
            out[n++] = (uint32_t)XGetPixel(img, x, y) & 0xffffffu;
        }
    }
    XDestroyImage(img);
    *count = n;
    return out;
}

static double differing(const uint32_t* a, const uint32_t* b, int n) {
    int off = 0;
    for (int i = 0; i < n; ++i) {
        off += a[i] != b[i];
    }
    return (double)off / (double)n;
}

static int readCpuTicks(pid_t pid, long long* ticks) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) {
        return 0;
    }
    char buf[4096];
    size_t len = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[len] = 0;
    char* p = strrchr(buf, ')');
    if (p == NULL) {
        return 0;
    }
    unsigned long long utime = 0, stime = 0;
    /* fields after ')': state(3) ... utime(14) stime(15) */
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
        2) {
        return 0;
    }
    *ticks = (long long)(utime + stime);
    return 1;
}

static double peakRssMib(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) {
        return -1;
    }
    char line[256];
    double kib = -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kib = atof(line + 6);
        }
    }
    fclose(f);
    return kib / 1024.0;
}

int main(int argc, char** argv) {
    double settle = 4, cpuFrom = 5, cpuFor = 10, tolerance = 0.05;
    const char *fromLine = NULL, *toLine = NULL;
    int frame = 1;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 < argc && strcmp(argv[i], "--settle") == 0) {
            settle = atof(argv[++i]);
        } else if (i + 1 < argc && strcmp(argv[i], "--cpu-from") == 0) {
            cpuFrom = atof(argv[++i]);
        } else if (i + 1 < argc && strcmp(argv[i], "--cpu-for") == 0) {
            cpuFor = atof(argv[++i]);
        } else if (i + 1 < argc && strcmp(argv[i], "--from-line") == 0) {
            fromLine = argv[++i];
        } else if (i + 1 < argc && strcmp(argv[i], "--to-line") == 0) {
            toLine = argv[++i];
        } else if (i + 1 < argc && strcmp(argv[i], "--tolerance") == 0) {
            tolerance = atof(argv[++i]);
        } else if (strcmp(argv[i], "--no-frame") == 0) {
            frame = 0;
        } else {
            fprintf(stderr, "window_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        fprintf(stderr, "usage: window_probe [options] -- PROGRAM ARGS...\n");
        return 2;
    }
    char** program = argv + i + 1;

    Display* dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "window_probe: no X display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        fprintf(stderr, "window_probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes ra;
    XGetWindowAttributes(dpy, root, &ra);
    Damage damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
    XSync(dpy, False);

    int out[2];
    if (pipe(out) != 0) {
        return 1;
    }
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(program[0], program);
        perror("window_probe: exec");
        _exit(127);
    }
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);

    Shot* shots = calloc(kMaxShots, sizeof(Shot));
    int shotCount = 0, samples = 0;
    uint32_t* settled = NULL;
    long long ticksFrom = -1, ticksTo = -1;
    double cpuStart = 0, cpuEnd = 0, rss = -1;
    int cpuOpen = 0, cpuDone = 0, childGone = 0;
    char lineBuf[8192];
    size_t lineLen = 0;
    long hz = sysconf(_SC_CLK_TCK);

    while (!cpuDone) {
        double t = now() - start;
        struct pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {out[0], POLLIN, 0}};
        poll(fds, 2, 5);
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == damageEvent + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
                if (frame && settled == NULL && shotCount < kMaxShots) {
                    shots[shotCount].at = now() - start;
                    shots[shotCount].pixels = sample(dpy, root, ra.width, ra.height, &samples);
                    if (shots[shotCount].pixels != NULL) {
                        ++shotCount;
                    }
                }
            }
        }
        ssize_t got;
        char chunk[4096];
        while ((got = read(out[0], chunk, sizeof chunk)) > 0) {
            fwrite(chunk, 1, (size_t)got, stdout);
            for (ssize_t k = 0; k < got; ++k) {
                if (chunk[k] == '\n' || lineLen + 1 >= sizeof lineBuf) {
                    lineBuf[lineLen] = 0;
                    if (!cpuOpen && fromLine && strncmp(lineBuf, fromLine, strlen(fromLine)) == 0) {
                        cpuOpen = readCpuTicks(pid, &ticksFrom);
                        cpuStart = now();
                    } else if (cpuOpen && toLine && strncmp(lineBuf, toLine, strlen(toLine)) == 0) {
                        readCpuTicks(pid, &ticksTo);
                        cpuEnd = now();
                        rss = peakRssMib(pid);
                        cpuDone = 1;
                    }
                    lineLen = 0;
                } else {
                    lineBuf[lineLen++] = chunk[k];
                }
            }
        }
        if (got == 0) {
            childGone = 1;
        }
        t = now() - start;
        if (frame && settled == NULL && t >= settle) {
            settled = sample(dpy, root, ra.width, ra.height, &samples);
        }
        if (!fromLine && !cpuOpen && t >= cpuFrom) {
            cpuOpen = readCpuTicks(pid, &ticksFrom);
            cpuStart = now();
        }
        if (cpuOpen && !toLine && now() - cpuStart >= cpuFor) {
            readCpuTicks(pid, &ticksTo);
            cpuEnd = now();
            rss = peakRssMib(pid);
            cpuDone = 1;
        }
        if (childGone) {
            break;
        }
    }
    if (!childGone) {
        kill(pid, SIGTERM);
    }
    int status = 0;
    waitpid(pid, &status, 0);

    double firstFrame = -1;
    if (frame && settled != NULL) {
        for (int s = 0; s < shotCount; ++s) {
            if (differing(shots[s].pixels, settled, samples) < tolerance) {
                firstFrame = shots[s].at;
                break;
            }
        }
    }
    double cpu = -1;
    if (ticksFrom >= 0 && ticksTo >= 0 && cpuEnd > cpuStart) {
        cpu = 100.0 * (double)(ticksTo - ticksFrom) / (double)hz / (cpuEnd - cpuStart);
    }
    fprintf(stderr,
            "probe: first-frame-ms=%.0f cpu-percent=%.1f cpu-window-s=%.1f peak-rss-mib=%.1f\n",
            firstFrame * 1000.0, cpu, cpuEnd - cpuStart, rss);
    (void)damage;
    XCloseDisplay(dpy);
    return childGone ? 1 : 0;
}
