// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The page's own script: what the page and the program share, the keys
// and buttons, and the loading of the build this browser can run. It is a
// file, not inline in index.html, because the page's Content-Security-Policy
// lets only the page's own files run.
"use strict";

// Opened from a folder on disk (file://), a browser refuses to fetch the
// .wasm; the page then loads it from a script that carries it (see load
// below).
var fromDisk = location.protocol == "file:";

// What the page and the program share: the key presses queued for the
// program, the text screen, and the figures the tests read.
var emberfall = {
  presses: [],
  stageChanged: false,
  waitingForKey: false,
  exitCode: null,
  pagesShown: 0,
  shownAt: [],
  frameWork: [],
  firstFrameMs: null,
  keysTaken: [],
  ready: false,
  context: null,
  // The build the page loaded: "index", or "index-plain" for a browser
  // without SIMD.
  program: null,
  // Called once, by the next key press or change of the stage's size, while
  // the program waits for a key: its wait then ends at once rather than at
  // its next look.
  wake: null,
  // For each frame drawn at the pacer's pace, its work, and the part of it
  // that was the showing (conversion and canvas put), in milliseconds.
  showingWork: [],
  // At the show's end: the bytes of WebAssembly stack it used at its
  // deepest, and the stack's size.
  stackUsed: null,
  stackSize: null,
  notePageShown: function (number, workMs, showingMs) {
    var now = performance.now();
    emberfall.pagesShown = number;
    // The kernel shows an empty page as it opens and the first flip shows
    // the other, empty too; the third page shown holds the first frame.
    if (number == 3) emberfall.firstFrameMs = now;
    if (emberfall.shownAt.length < 100000) emberfall.shownAt.push(now);
    if (workMs >= 0 && emberfall.frameWork.length < 100000) {
      emberfall.frameWork.push(workMs);
      emberfall.showingWork.push(showingMs);
    }
  },
  textMode: function () { document.body.classList.add("text-mode"); },
  writeText: function (text, colour, lineEnd) {
    var span = document.createElement("span");
    span.style.color = colour;
    span.textContent = text + (lineEnd ? "\n" : "");
    document.getElementById("text").appendChild(span);
  },
  ended: function (code) { emberfall.exitCode = code; },
  problem: function (line) {
    var problem = document.getElementById("problem");
    if (problem.textContent) return;
    problem.textContent = line;
    document.body.classList.add("problem");
  },
  // The page could not start the show: one line saying what failed, and
  // what to do about it.
  couldNotStart: function (what) {
    emberfall.problem("The Emberfall credits could not start: " + what + ". " + (fromDisk ?
      "Opened from a file, this browser may refuse to load it: serve the page's folder instead (make web-serve) " +
      "and open it at the address that prints." :
      "Build the page again (make web) and serve the whole folder (make web-serve)."));
  },
  press: function (code, key, ctrl, alt, numLock) {
    emberfall.presses.push({code: code, key: key, ctrl: ctrl, alt: alt, numLock: numLock});
    emberfall.wakeUp();
  },
  wakeUp: function () {
    var wake = emberfall.wake;
    emberfall.wake = null;
    if (wake) wake();
  }
};

// The page's query as the program's arguments (?scale=nearest). With
// "hold" the show waits for emberfall.start(), so that a test can type
// keys before its first frame. A part that is not a well-formed escape
// (a stray "%") is taken as it stands, rather than stopping the page.
var showArguments = location.search.substring(1).split("&").filter(function (part) { return part.length > 0; })
                            .map(function (part) {
                              try {
                                return decodeURIComponent(part);
                              } catch (malformed) {
                                return part;
                              }
                            });
var Module = {
  arguments: showArguments,
  noInitialRun: showArguments.indexOf("hold") >= 0,
  onRuntimeInitialized: function () {
    emberfall.ready = true;
    emberfall.start = function () { Module.callMain(showArguments); };
  },
  print: function (text) { console.log(text); },
  printErr: function (text) { console.warn(text); },
  onAbort: function (what) {
    emberfall.couldNotStart("its WebAssembly file (" + emberfall.program + ".wasm) did not load or is damaged");
  }
};

// Whatever fails before the first frame shows (a refused fetch, a module
// that does not compile, a script's error) stops the show before it
// starts; the page says so rather than staying black.
window.addEventListener("unhandledrejection", function () {
  if (emberfall.pagesShown == 0) Module.onAbort();
});
window.addEventListener("error", function (event) {
  if (emberfall.pagesShown == 0 && emberfall.program && !(event.target instanceof HTMLScriptElement)) {
    Module.onAbort();
  }
});

(function () {
  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    emberfall.problem("This page shows the Emberfall credits with WebAssembly, which this browser does not have: " +
                      "please open it in a current browser.");
    return;
  }
  // The stage changes size with the window, and when the touch buttons
  // come; the program fits the canvas to it again. A browser from before
  // ResizeObserver (Safari before 13.1) tells of the window's resizes, and
  // the buttons' coming is told below.
  var stageChanged = function () {
    emberfall.stageChanged = true;
    emberfall.wakeUp();
  };
  if (typeof ResizeObserver === "function") {
    new ResizeObserver(stageChanged).observe(document.getElementById("stage"));
  } else {
    window.addEventListener("resize", stageChanged);
  }
  // The browser keeps its own keys (F5, F11, F12, Ctrl with most keys);
  // every other key goes to the show and does nothing else in the page.
  document.addEventListener("keydown", function (event) {
    var browsers = /^F(5|11|12)$/.test(event.code) ||
                   ((event.ctrlKey || event.metaKey) && !/^(KeyC|Pause)$/.test(event.code));
    emberfall.press(event.code, event.key, event.ctrlKey, event.altKey, event.getModifierState("NumLock"));
    if (!browsers) event.preventDefault();
  });
  document.querySelectorAll("#buttons button").forEach(function (button) {
    button.addEventListener("click", function (event) {
      emberfall.press(button.dataset.code, button.dataset.key, false, false, false);
      event.stopPropagation();
    });
  });
  // A tap on the picture is a key: at "Hit that key!" it ends the show;
  // before that it is a key that steers nothing.
  document.getElementById("stage").addEventListener("pointerdown", function (event) {
    if (event.pointerType == "touch" && !document.body.classList.contains("touch")) {
      document.body.classList.add("touch");
      stageChanged();
    }
    emberfall.press("Space", " ", false, false, false);
  });

  // The show is built twice: with the WebAssembly that browsers have had
  // since 2021 (Safari since 16.4), whose vector instructions (SIMD), bulk
  // memory, saturating conversions and sign extension make it faster, and
  // with WebAssembly as it first came. A module of one function that uses
  // all four tells whether this browser has them, and the page loads the
  // build it can run.
  emberfall.program = WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0, 5, 3, 1, 0, 1, 10, 29, 1, 27, 0, 65, 0, 65, 0,
    65, 0, 252, 11, 0, 65, 0, 253, 17, 26, 67, 0, 0, 0, 0, 252, 0, 26, 65, 0, 192, 11])) ? "index" : "index-plain";
  // The build's script takes its .wasm from Module.wasmBinary and fetches
  // nothing. From disk, the .wasm comes in a script of its own (as text,
  // which the build makes beside it), run before the build's script.
  // Served, the page fetches the .wasm as it is, a third smaller than as
  // text, and hands it over whole: a module compiled while it arrives is
  // no faster at this size, and Firefox 140 never settles the compile of
  // one that arrives cut short, where a whole one fails and says so.
  var program = emberfall.program;
  var load = function (names) {
    names.forEach(function (name) {
      var script = document.createElement("script");
      script.src = name;
      // Run in the order added.
      script.async = false;
      script.onerror = function () { emberfall.couldNotStart("its script (" + name + ") did not load"); };
      document.body.appendChild(script);
    });
  };
  if (fromDisk) {
    load([program + ".wasm.js", program + ".js"]);
  } else {
    fetch(program + ".wasm", {credentials: "same-origin"}).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.arrayBuffer();
    }).then(function (bytes) {
      Module.wasmBinary = new Uint8Array(bytes);
      load([program + ".js"]);
    }, function () {
      emberfall.couldNotStart("its WebAssembly file (" + program + ".wasm) did not load");
    });
  }
})();
