/* Example output plug-in: a sparkline of the meter's value over its last paints, filled with a
 * vertical gradient and scaled to the largest value shown.
 *   [Output N] Type=TPluginOutput  DLLName=sparkline.so
 * The section's optional keys Top colour and bottom colour are read by load_settings:
 *   SparkTop=FFFFA040  SparkBottom=40306CFF  (AARRGGBB) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantorel_plugin.h"

#define MAX_INSTANCES 64
#define HISTORY 1024

struct spark {
    int used;
    double values[HISTORY];
    int count, head;
    uint32_t top, bottom;
};

static struct spark sparks[MAX_INSTANCES];

static struct spark *find(int id) {
    return id > 0 && id <= MAX_INSTANCES && sparks[id - 1].used ? &sparks[id - 1] : NULL;
}

VANTOREL_PLUGIN_EXPORT int dllstartup(vantorel_window window, int kind) {
    for (int i = 0; i < MAX_INSTANCES; ++i) {
        if (sparks[i].used) continue;
        memset(&sparks[i], 0, sizeof sparks[i]);
        sparks[i].used = 1;
        sparks[i].top = 0xFFFFA040u;
        sparks[i].bottom = 0x40306CFFu;
        return i + 1;
    }
    return 0;
}

VANTOREL_PLUGIN_EXPORT void dllshutdown(int instance_id) {
    struct spark *s = find(instance_id);
    if (s) s->used = 0;
}

/* Reads KEY=hex from the output's section of the config file. */
static int read_colour(const char *path, const char *section, const char *key, uint32_t *out) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[512], want[300];
    snprintf(want, sizeof want, "[%s]", section);
    int inside = 0, found = 0;
    size_t klen = strlen(key);
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0] == '[') inside = strcasecmp(line, want) == 0;
        else if (inside && strncasecmp(line, key, klen) == 0 && line[klen] == '=') {
            *out = (uint32_t)strtoul(line + klen + 1, NULL, 16);
            found = 1;
        }
    }
    fclose(f);
    return found;
}

VANTOREL_PLUGIN_EXPORT void load_settings(int instance_id, const char *config_path,
                                          const char *section) {
    struct spark *s = find(instance_id);
    if (!s) return;
    read_colour(config_path, section, "SparkTop", &s->top);
    read_colour(config_path, section, "SparkBottom", &s->bottom);
}

static uint32_t mix(uint32_t a, uint32_t b, int t, int range) {
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = (int)(a >> shift & 255), cb = (int)(b >> shift & 255);
        r |= (uint32_t)(cb + (ca - cb) * t / range) << shift;
    }
    return r;
}

VANTOREL_PLUGIN_EXPORT void repaint(uint32_t *pixels, int instance_id, const char *value,
                                    int width, int height) {
    struct spark *s = find(instance_id);
    if (!s || width <= 0 || height <= 0) return;
    char *end;
    double v = strtod(value, &end);
    if (end != value) {
        s->values[s->head] = v < 0 ? 0 : v;
        s->head = (s->head + 1) % HISTORY;
        if (s->count < HISTORY) s->count++;
    }
    memset(pixels, 0, (size_t)width * (size_t)height * 4);
    int shown = s->count < width ? s->count : width;
    double max = 0;
    for (int i = 0; i < shown; ++i) {
        double x = s->values[(s->head - 1 - i + HISTORY) % HISTORY];
        if (x > max) max = x;
    }
    /* Headroom above the largest value keeps a steady value from filling the box. */
    max = max <= 0 ? 1 : max * 1.2;
    for (int i = 0; i < shown; ++i) {
        double x = s->values[(s->head - 1 - i + HISTORY) % HISTORY];
        int col = width - 1 - i;
        int bar = (int)(x / max * (height - 1) + 0.5);
        for (int y = height - 1; y >= height - 1 - bar && y >= 0; --y) {
            uint32_t c = mix(s->top, s->bottom, height - 1 - y, height);
            /* The line along the top of the fill is drawn opaque. */
            if (y == height - 1 - bar) c |= 0xFF000000u;
            pixels[(size_t)y * (size_t)width + (size_t)col] = c;
        }
    }
}
