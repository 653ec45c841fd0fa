#!/usr/bin/python3
"""The benchmark's stand-in: the tests' stand-in of the service (tests/standin),
unchanged, plus heavy pages for the soak run of the benchmark.

  GET /zatez?n=N&of=T&p=MS&r=R
                             page N of a walk of T pages: a few MB of DOM (a
                             table of R rows, 3000 unless given) and images;
                             once loaded it reports soak=N and, after MS ms,
                             goes on to page N+1 (the last one stays and
                             reports soak=done)
  GET /zatez/obrazek?v=V&i=I one of the pages' images (PNG, noise, cacheable)

Everything else, command line included, is the tests' stand-in.
"""

import functools
import io
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "standin"))

import standin  # noqa: E402

from PIL import Image  # noqa: E402

# Pages cycle through this many variants, so that a walk revisits the same
# documents and images the way a user goes back to the same screens.
VARIANTS = 8
IMAGES_PER_PAGE = 6
ROWS = 3000

PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Zátěž {n} – stand-in</title>
<style>
  body {{ margin: 0; font-family: "DejaVu Sans", sans-serif; background: #eef1f6; color: #1b2333; }}
  header {{ position: sticky; top: 0; background: #d5dcea; padding: 8px 16px; }}
  img {{ width: 200px; height: 150px; margin: 4px; }}
  td {{ border-bottom: 1px solid #c7cfdd; padding: 2px 6px; }}
</style></head>
<body>
<header>Strana {n} z {of} (varianta {v})</header>
<div>{images}</div>
<table><tbody>
{rows}
</tbody></table>
<script>
(function () {{
  "use strict";
  var n = {n}, of = {of}, pause = {pause}, rows = {rows_n};
  function report(pairs) {{
    var q = [];
    for (var k in pairs) q.push(encodeURIComponent(k) + "=" + encodeURIComponent(String(pairs[k])));
    return fetch("/__report?" + q.join("&"), {{ cache: "no-store" }}).catch(function () {{}});
  }}
  window.addEventListener("load", function () {{
    var done = n + 1 >= of;
    report({{ soak: done ? "done" : n, nodes: document.getElementsByTagName("*").length }}).then(function () {{
      if (!done) setTimeout(function () {{
        location.href = "/zatez?n=" + (n + 1) + "&of=" + of + "&p=" + pause + "&r=" + rows;
      }}, pause);
    }});
  }});
}})();
</script>
</body></html>
"""


@functools.lru_cache(maxsize=None)
def page_rows(variant, rows=ROWS):
    rng = random.Random(variant)
    words = ["objednávka", "faktura", "dodávka", "sklad", "zákazník", "platba", "výdejka", "příjemka"]
    return "\n".join(
        f'<tr id="r{variant}-{i}"><td>{i}</td><td>{rng.choice(words)} {rng.randrange(10**6)}</td>'
        f'<td>{rng.randrange(10**5) / 100:.2f} Kč</td><td>{rng.choice(words)}</td>'
        f'<td><a href="#r{variant}-{i}">detail</a></td></tr>'
        for i in range(rows))


@functools.lru_cache(maxsize=None)
def image(variant, index):
    rng = random.Random(variant * 100 + index)
    img = Image.frombytes("RGB", (320, 240), rng.randbytes(320 * 240 * 3))
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def query_int(query, name, default):
    try:
        return int(dict(query).get(name, default))
    except ValueError:
        return default


def soak_page(handler, seq, query):
    n, of, pause = query_int(query, "n", 0), query_int(query, "of", 1), query_int(query, "p", 300)
    rows = min(max(query_int(query, "r", ROWS), 1), 100000)
    v = n % VARIANTS
    images = "".join(f'<img src="/zatez/obrazek?v={v}&amp;i={i}" alt="">' for i in range(IMAGES_PER_PAGE))
    body = PAGE.format(n=n, of=of, v=v, pause=pause, rows_n=rows, images=images, rows=page_rows(v, rows))
    handler.send(200, body, "text/html; charset=utf-8")


def soak_image(handler, seq, query):
    v, i = query_int(query, "v", 0) % VARIANTS, query_int(query, "i", 0) % IMAGES_PER_PAGE
    handler.send(200, image(v, i), "image/png", cache="max-age=3600")


standin.ROUTES.update({"/zatez": soak_page, "/zatez/obrazek": soak_image})

if __name__ == "__main__":
    standin.main()
