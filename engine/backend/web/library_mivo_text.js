// The Canvas 2D half of WebTextRasterizer (linked with --js-library).
// mivo_text_rasterize draws the text on a canvas of its own and copies the
// pixels into a malloc'd buffer; it writes the size to out[0], out[1] and
// returns the buffer (0 when nothing could be drawn). Sizes are in pixels.
mergeInto(LibraryManager.library, {
  // The width the canvas gives a line of text in the font list rasterize uses, so that the
  // engine's line breaking (WebTextRasterizer) measures what this file draws.
  mivo_text_measure: function(textPtr, fontPtr, fallbackPtr, size) {
    var families = [];
    var font = UTF8ToString(fontPtr), fallback = UTF8ToString(fallbackPtr);
    if (font) families.push('"mivo:' + font + '"');
    if (fallback) families.push('"mivo:' + fallback + '"');
    families.push("sans-serif");
    var c = Module.mivoTextCanvas;
    if (!c) { c = Module.mivoTextCanvas = document.createElement("canvas"); c.width = c.height = 1; }
    var ctx = c.getContext("2d", { willReadFrequently: true });
    ctx.font = size + "px " + families.join(", ");
    return ctx.measureText(UTF8ToString(textPtr)).width;
  },
  mivo_text_rasterize__deps: ['malloc'],
  mivo_text_rasterize: function(textPtr, fontPtr, fallbackPtr, size, r, g, b, a, shadow, sr, sg,
                                sb, sa, sdx, sdy, blur, maxWidth, align, out) {
    var text = UTF8ToString(textPtr);
    var families = [];
    var font = UTF8ToString(fontPtr), fallback = UTF8ToString(fallbackPtr);
    if (font) families.push('"mivo:' + font + '"');
    if (fallback) families.push('"mivo:' + fallback + '"');
    families.push("sans-serif");
    var css = size + "px " + families.join(", ");
    var c = Module.mivoTextCanvas;
    if (!c) { c = Module.mivoTextCanvas = document.createElement("canvas"); c.width = c.height = 1; }
    var ctx = c.getContext("2d", { willReadFrequently: true });
    ctx.font = css;
    var measure = function(s) { return ctx.measureText(s).width; };
    var lines = [];
    text.split("\n").forEach(function(paragraph) {
        if (!(maxWidth > 0) || measure(paragraph) <= maxWidth) { lines.push(paragraph); return; }
        // Words where they fit, characters where a word alone is too wide
        // (Chinese has no spaces).
        var line = "";
        var tokens = paragraph.match(/\s+|[A-Za-z0-9\u00C0-\u024F]+|./gu) || [];
        tokens.forEach(function(token) {
            var tryLine = line + token;
            if (measure(tryLine) <= maxWidth || line === "") {
                if (measure(tryLine) <= maxWidth || token.length === 1) { line = tryLine; return; }
                Array.from(token).forEach(function(ch) {
                    if (line !== "" && measure(line + ch) > maxWidth) { lines.push(line); line = ""; }
                    line += ch;
                });
                return;
            }
            lines.push(line.trimEnd());
            line = token.trim() === "" ? "" : token;
        });
        lines.push(line);
    });
    var probe = ctx.measureText("Mg\u4e2d");
    var ascent = Math.ceil(probe.fontBoundingBoxAscent || size * 0.95);
    var descent = Math.ceil(probe.fontBoundingBoxDescent || size * 0.25);
    var lineSkip = ascent + descent;
    var textWidth = 1;
    lines.forEach(function(l) { textWidth = Math.max(textWidth, Math.ceil(measure(l))); });
    if (maxWidth > 0 && align !== 0) textWidth = Math.max(textWidth, Math.floor(maxWidth));
    var dx = shadow ? Math.round(sdx) : 0, dy = shadow ? Math.round(-sdy) : 0;
    var spread = shadow ? Math.ceil(blur) : 0;
    var tx = (dx < 0 ? -dx : 0) + spread, ty = (dy < 0 ? -dy : 0) + spread;
    var width = textWidth + Math.abs(dx) + 2 * spread;
    var height = lineSkip * lines.length + Math.abs(dy) + 2 * spread;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return 0;
    c.width = width; c.height = height;
    ctx = c.getContext("2d", { willReadFrequently: true });
    ctx.font = css;
    ctx.textBaseline = "alphabetic";
    var drawAll = function(x0, y0, colour) {
        ctx.fillStyle = colour;
        lines.forEach(function(l, i) {
            var w = measure(l);
            var x = align === 1 ? (textWidth - w) / 2 : align === 2 ? textWidth - w : 0;
            ctx.fillText(l, x0 + x, y0 + ascent + i * lineSkip);
        });
    };
    var rgba = function(R, G, B, A) { return "rgba(" + R + "," + G + "," + B + "," + (A / 255) + ")"; };
    if (shadow) {
        ctx.filter = blur > 0 ? "blur(" + (blur / 2) + "px)" : "none";
        drawAll(tx + dx, ty + dy, rgba(sr, sg, sb, sa));
        ctx.filter = "none";
    }
    drawAll(tx, ty, rgba(r, g, b, a));
    var pixels = ctx.getImageData(0, 0, width, height).data;
    var buffer = _malloc(pixels.length);
    if (!buffer) return 0;
    HEAPU8.set(pixels, buffer);
    HEAP32[out >> 2] = width;
    HEAP32[(out >> 2) + 1] = height;
    return buffer;
  },
});
