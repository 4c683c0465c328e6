// The page's service worker: the page's files by content hash (written by
// app/web/page_files.py), one cache per build. The page itself is asked
// from the network first (so a new build's page, naming new addresses, is
// seen at the next visit) and from the cache when the network fails, so an
// offline start still opens the game, which then shows its disconnect alert.
"use strict";
var FILES = {/*MIVO_FILES*/};
var CACHE = "mivo-MIVO_BUILD";
var scope = new URL(self.registration.scope);

function address(name) {
  return new URL(name + "?h=" + FILES[name], scope).href;
}

self.addEventListener("install", function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll([new URL("index.html", scope).href].concat(
        Object.keys(FILES).map(address)));
  }).then(function() { return self.skipWaiting(); }));
});

self.addEventListener("activate", function(event) {
  event.waitUntil(caches.keys().then(function(keys) {
    return Promise.all(keys.filter(function(key) {
      return key.indexOf("mivo-") === 0 && key !== CACHE;
    }).map(function(key) { return caches.delete(key); }));
  }).then(function() { return self.clients.claim(); }));
});

self.addEventListener("fetch", function(event) {
  var request = event.request;
  var url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== scope.origin ||
      url.pathname.indexOf(scope.pathname) !== 0) {
    return;
  }
  var name = url.pathname.slice(scope.pathname.length);
  if (request.mode === "navigate" || name === "" || name === "index.html") {
    var page = new URL("index.html", scope).href;
    event.respondWith(fetch(request).then(function(response) {
      if (response.ok) {
        var copy = response.clone();
        caches.open(CACHE).then(function(cache) { cache.put(page, copy); });
      }
      return response;
    }).catch(function() {
      return caches.match(page).then(function(cached) { return cached || Response.error(); });
    }));
    return;
  }
  var hash = url.searchParams.get("h");
  if (!(name in FILES) || (hash !== null && hash !== FILES[name])) {
    return;  // not this build's file: the network's
  }
  var key = address(name);
  event.respondWith(caches.open(CACHE).then(function(cache) {
    return cache.match(key).then(function(cached) {
      return cached || fetch(key).then(function(response) {
        if (response.ok) {
          cache.put(key, response.clone());
        }
        return response;
      });
    });
  }));
});
