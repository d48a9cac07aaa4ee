// The page's GIF maker, which runs in a worker: the program built a second time
// (app/src/gif_main.cpp, on the trace device's virtual clock, recording with giflib), so
// that the GIF is the replay's and the page on view is not disturbed. The build puts
// this function into gif.js with the program's WebAssembly and JavaScript as its
// arguments. A served page starts gif.js as its worker when the GIF button is first
// used; a page that may not (one from a file, a frame of no origin) loads it with a
// script element and starts the worker from the function's text.
//
// Once started it posts {ready: true}. The page posts {keys: TEXT} (a keys file's text);
// the worker answers with {progress: FRACTION} as it goes, then {gif: BYTES} or
// {error: LINE}. One at a time.
(wasm, program) => {
  const bytes = new Uint8Array(wasm.length);
  for (let i = 0; i < wasm.length; ++i) bytes[i] = (wasm.charCodeAt(i) - 1) & 255;
  let ready = false;
  const waiting = [];
  const Module = {
    wasmBinary: bytes,
    print: () => {},
    printErr: (text) => console.warn(text),
    onAbort: (what) => postMessage({error: 'the GIF maker stopped (' + what + ')'}),
    onRuntimeInitialized: () => {
      ready = true;
      postMessage({ready: true});
      for (const text of waiting.splice(0)) make(text);
    },
  };
  function make(text) {
    const data = new TextEncoder().encode(text);
    const at = Module._malloc(data.length + 1);
    Module.HEAPU8.set(data, at);
    try {
      Module._stickwalk_gif(at, data.length);
    } catch (e) {
      postMessage({error: 'the GIF maker stopped (' + e + ')'});
    }
    Module._free(at);
  }
  self.onmessage = (e) => {
    if (ready) make(e.data.keys);
    else waiting.push(e.data.keys);
  };
  program(Module);
}
