// The page side of the TallyNest UI runtime. Injected at document start, before the bundle, it
// gives the UI layer one global object, TNRuntime: component registration, promise-returning
// proxies of the native modules, event emitters, Linking and the native view elements.
(() => {
  'use strict';

  if (window.TNRuntime) return;

  const VERSION = '1.0.0';
  const ROOT_ELEMENT_ID = 'root';

  // Captured now so that nothing the bundle does to window.webkit later can reroute calls.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const callChannel = handlers && handlers.tallynest;
  const hostChannel = handlers && handlers.tallynestHost;
  const sendBody = window.fetch.bind(window);

  function makeError(code, message, error) {
    const e = new Error(String(message));
    e.code = String(code);
    e.error = error === undefined ? null : error;
    return e;
  }

  function describe(reason) {
    if (reason instanceof Error) return reason.name + ': ' + reason.message;
    return String(reason);
  }

  // Every native answer comes back as {ok: true, value} or {ok: false, code, message, error}, as
  // JSON text.
  function settle(reply) {
    if (typeof reply === 'string') {
      try {
        reply = JSON.parse(reply);
      } catch (e) {
        reply = null;
      }
    }
    if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
    if (reply && reply.ok === false) throw makeError(reply.code, reply.message, reply.error);
    throw makeError('E_BRIDGE', 'Malformed reply from the native side', null);
  }

  function post(channel, message) {
    if (!channel) return Promise.reject(makeError('E_BRIDGE', 'The native bridge is not available', null));
    let sent;
    try {
      sent = channel.postMessage(message);
    } catch (e) {
      // Values that cannot cross (functions, DOM nodes) throw here, before anything is sent.
      return Promise.reject(makeError('E_INVALID_ARGUMENT', describe(e), null));
    }
    return Promise.resolve(sent).then(settle, (reason) => {
      throw makeError('E_BRIDGE', describe(reason), null);
    });
  }

  // True for data that JSON carries unchanged: null, booleans, finite numbers, strings, and
  // arrays (without holes) and plain objects of them, not too deeply nested. Such arguments
  // cross as they are, so a long string is not copied twice more on the way.
  function isPlainData(value, depth) {
    if (value === null) return true;
    switch (typeof value) {
      case 'string':
      case 'boolean':
        return true;
      case 'number':
        return Number.isFinite(value);
      case 'object':
        break;
      default:
        return false;
    }
    if (depth > 256) return false;
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; ++i) {
        if (!(i in value) || !isPlainData(value[i], depth + 1)) return false;
      }
      return true;
    }
    const proto = Object.getPrototypeOf(value);
    if ((proto !== Object.prototype && proto !== null) || 'toJSON' in value) return false;
    return Object.keys(value).every((key) => isPlainData(value[key], depth + 1));
  }

  // A string longer than this crosses before its call as POST bodies to the page scheme, each of
  // at most PIECE_LENGTH UTF-16 units, PIECES_IN_FLIGHT at a time: the web process encodes the
  // text, and the host only reads bytes. Pieces of 512 Ki cross as fast as pieces of 1 Mi and
  // leave half as much in flight beside the string the host is gathering.
  const LONG_STRING = 64 * 1024;
  const PIECE_LENGTH = 512 * 1024;
  const PIECES_IN_FLIGHT = 8;
  const ARGUMENTS_PATH = '/_tn/args/';
  const ARGUMENT_SECRET_HEADER = 'TN-Argument-Secret';
  // Proves to the host that a body comes from this script; the host hands it out once a page.
  let argumentSecret = null;
  let nextCallNumber = 1;

  // The long strings of plain data with their paths, in the order JSON.stringify meets them; and
  // whether some shorter string holds a lone surrogate, which JSON text cannot carry to the host.
  function findLongStrings(value, path, found) {
    if (typeof value === 'string') {
      if (value.length > LONG_STRING) found.strings.push([path.slice(), value]);
      else if (!value.isWellFormed()) found.illFormed = true;
      return;
    }
    if (value === null || typeof value !== 'object') return;
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; ++i) {
        path.push(i);
        findLongStrings(value[i], path, found);
        path.pop();
      }
      return;
    }
    for (const key of Object.keys(value)) {
      path.push(key);
      findLongStrings(value[key], path, found);
      path.pop();
    }
  }

  // Sends the long strings of call `number` as bodies, each naming the call, the string, its
  // offset and the string's length. The host answers each with 204, or with the text of the
  // bound it breaks: the call is then rejected with it and not sent.
  async function postBodies(number, strings) {
    if (argumentSecret === null) throw makeError('E_BRIDGE', 'The native bridge cannot take long strings yet', null);
    // A literal defines the property: an assignment would run a setter page code may have put
    // on Object.prototype, and hand it the secret.
    const headers = { [ARGUMENT_SECRET_HEADER]: argumentSecret };
    const send = async (path, body) => {
      const response = await sendBody(path, { method: 'POST', headers: headers, body: body, cache: 'no-store' });
      if (response.status === 204) return;
      throw makeError(response.status === 400 ? 'E_INVALID_MESSAGE' : 'E_BRIDGE', await response.text(), null);
    };
    const inFlight = [];
    for (let index = 0; index < strings.length; ++index) {
      const whole = strings[index].isWellFormed() ? strings[index] : strings[index].toWellFormed();
      for (let at = 0; at < whole.length;) {
        let end = Math.min(whole.length, at + PIECE_LENGTH);
        // A surrogate pair stays in one body, so each body is text of its own.
        const last = whole.charCodeAt(end - 1);
        if (end < whole.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
        const sent = send(ARGUMENTS_PATH + number + '/' + index + '/' + at + '/' + whole.length, whole.slice(at, end));
        // Those still in flight when a refusal ends the call are not waited for.
        sent.catch(() => {});
        inFlight.push(sent);
        if (inFlight.length >= PIECES_IN_FLIGHT) await inFlight.shift();
        at = end;
      }
    }
    await Promise.all(inFlight);
  }

  // Settles once every call made so far has been posted; null while none waits. A call with long
  // strings takes several turns to post, and the calls made meanwhile must not overtake it.
  let postingDone = null;

  function postCall(text, number, longStrings) {
    if (postingDone === null && longStrings.length === 0) return post(callChannel, text);
    let answer = null;
    const posted = (postingDone || Promise.resolve())
      .then(() => (longStrings.length > 0 ? postBodies(number, longStrings) : undefined))
      .then(() => {
        answer = post(callChannel, text);
      });
    const turn = posted.catch(() => {});
    postingDone = turn;
    turn.then(() => {
      if (postingDone === turn) postingDone = null;
    });
    return posted.then(() => answer, (reason) => {
      // A rejection the host sent keeps its code.
      throw reason && typeof reason.code === 'string' ? reason : makeError('E_BRIDGE', describe(reason), null);
    });
  }

  const mendAndHollow = (key, value) => {
    if (typeof value !== 'string') return value;
    return value.length > LONG_STRING ? null : value.toWellFormed();
  };

  function callNative(module, method, args) {
    if (!callChannel) return post(callChannel, null);
    // Only JSON crosses: functions and undefined become null, as the native side would see
    // them; what JSON cannot hold at all (a cycle, a BigInt) is the caller's error.
    let text;
    let longStrings;
    let number = 0;
    try {
      const plainArgs = isPlainData(args, 0) ? args : JSON.parse(JSON.stringify(args));
      const found = { strings: [], illFormed: false };
      findLongStrings(plainArgs, [], found);
      longStrings = found.strings.map((entry) => entry[1]);
      if (found.strings.length === 0 && !found.illFormed) {
        text = JSON.stringify([module, method, plainArgs]);
      } else {
        const holes = found.strings.map((entry) => entry[0]);
        if (holes.length === 0) {
          text = JSON.stringify([module, method, plainArgs], mendAndHollow);
        } else {
          number = nextCallNumber++;
          text = JSON.stringify([module, method, plainArgs, holes, number], mendAndHollow);
        }
      }
    } catch (e) {
      return Promise.reject(makeError('E_INVALID_ARGUMENT', describe(e), null));
    }
    return postCall(text, number, longStrings);
  }

  function callHost(op, body) {
    return post(hostChannel, Object.assign({ op: op }, body || {}));
  }

  // Reports an error thrown by UI-layer code we called, without breaking our own loop.
  function reportLater(e) {
    setTimeout(() => { throw e; }, 0);
  }

  // --- files the user picked -----------------------------------------------------------------

  // The host serves the files the user picked for this page under the page's own origin; any
  // other file stays out of reach, as file:// URLs are. fetch and XMLHttpRequest take a picked
  // file's file:// URL (as TNDocumentPicker.pick resolves it) and read it from there.
  const PICKED_PATH = '/_tn/picked';

  // The page URL that serves a local file:// URL, or null for any other URL.
  function pickedFileURL(input) {
    let url;
    try {
      url = new URL(String(input), document.baseURI);
    } catch (e) {
      return null;
    }
    if (url.protocol !== 'file:' || (url.hostname !== '' && url.hostname !== 'localhost')) return null;
    return location.protocol + '//' + location.host + PICKED_PATH + url.pathname;
  }

  // A pick is read in pieces of this size, with at most PICKED_AHEAD more asked for while the
  // page takes one: the engine buffers what the host hands it without limit, so the page's pace,
  // not the disk's, must set how much of the file is on its way. The pieces are small and many
  // because the engine holds a piece the page has not come to yet as a list of the host's small
  // reads, which costs it more per byte the longer the list grows.
  const PICKED_PIECE = 1024 * 1024;
  const PICKED_AHEAD = 6;

  const pageFetch = window.fetch;

  function piece(url, from, to, signal) {
    return pageFetch(url, { headers: { Range: 'bytes=' + from + '-' + (to - 1) }, signal: signal });
  }

  // "bytes <first>-<last>/<total>" as numbers, or null.
  function rangeOf(answer) {
    const found = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(answer.headers.get('Content-Range') || '');
    return found ? { first: Number(found[1]), last: Number(found[2]), total: Number(found[3]) } : null;
  }

  // The whole picked file as one response (its media type, its length), read piece by piece as
  // the page consumes the body. An error answer, or a file with nothing in it, comes as it is.
  async function readPicked(url, signal) {
    const first = await piece(url, 0, PICKED_PIECE, signal);
    const firstRange = rangeOf(first);
    if (first.status !== 206 || !firstRange || firstRange.first !== 0) return first;
    const total = firstRange.total;
    const changed = () => new TypeError('The picked file changed while it was read');
    let offset = 0;      // bytes handed to the page
    let reader = null;   // the piece being read
    let pieceEnd = 0;    // where it ends
    let asked = firstRange.last + 1;  // where the next piece to ask for starts
    const coming = [Promise.resolve(first)];
    const askAhead = () => {
      while (coming.length < PICKED_AHEAD && asked < total) {
        const request = piece(url, asked, Math.min(asked + PICKED_PIECE, total), signal);
        request.catch(() => {});  // seen when its turn comes
        coming.push(request);
        asked = Math.min(asked + PICKED_PIECE, total);
      }
    };
    const body = new ReadableStream({
      async pull(controller) {
        for (;;) {
          if (!reader) {
            if (offset >= total) {
              controller.close();
              return;
            }
            const answer = await coming.shift();
            askAhead();
            const range = answer && answer.status === 206 ? rangeOf(answer) : null;
            // A file changed or gone since the read began fails the body, as a read from disk would.
            if (!range || range.first !== offset || range.total !== total) throw changed();
            reader = answer.body.getReader();
            pieceEnd = range.last + 1;
          }
          const { done, value } = await reader.read();
          if (done) {
            reader = null;
            if (offset !== pieceEnd) throw changed();
            continue;
          }
          offset += value.byteLength;
          controller.enqueue(value);
          return;
        }
      },
      cancel() {
        if (reader) reader.cancel().catch(() => {});
      },
    }, { highWaterMark: 0 });
    return new Response(body, {
      status: 200,
      statusText: 'OK',
      headers: { 'Content-Type': first.headers.get('Content-Type'), 'Content-Length': String(total) },
    });
  }

  if (typeof pageFetch === 'function') {
    window.fetch = function fetch(input, init) {
      let mapped = null;
      if (input instanceof Request) {
        mapped = pickedFileURL(input.url);
        if (mapped && input.method === 'GET' && !(init && init.method)) return readPicked(mapped, input.signal);
        if (mapped) input = new Request(mapped, input);
      } else {
        mapped = pickedFileURL(input);
        const method = init && init.method ? String(init.method).toUpperCase() : 'GET';
        if (mapped && method === 'GET') return readPicked(mapped, init && init.signal);
        if (mapped) input = mapped;
      }
      return pageFetch.call(this, input, init);
    };
  }

  const requestOpen = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function open(method, url, ...rest) {
    const mapped = pickedFileURL(url);
    return requestOpen.call(this, method, mapped || url, ...rest);
  };

  // --- native modules -------------------------------------------------------------------------

  function moduleProxy(moduleName) {
    const methods = new Map();
    return new Proxy(Object.create(null), {
      get(target, name) {
        // Not thenable: awaiting a module must not post a call named "then".
        if (typeof name !== 'string' || name === 'then') return undefined;
        let fn = methods.get(name);
        if (!fn) {
          fn = (...args) => callNative(moduleName, name, args);
          methods.set(name, fn);
        }
        return fn;
      },
    });
  }

  const moduleProxies = new Map();
  const NativeModules = new Proxy(Object.create(null), {
    get(target, name) {
      if (typeof name !== 'string' || name === 'then') return undefined;
      let proxy = moduleProxies.get(name);
      if (!proxy) {
        proxy = moduleProxy(name);
        moduleProxies.set(name, proxy);
      }
      return proxy;
    },
  });

  // --- events ---------------------------------------------------------------------------------

  const listeners = new Map();  // event name -> array of listener functions

  const DeviceEventEmitter = Object.freeze({
    addListener(name, fn) {
      if (typeof fn !== 'function') throw new TypeError('addListener needs a function');
      const key = String(name);
      if (!listeners.has(key)) listeners.set(key, []);
      const entry = { fn: fn };
      listeners.get(key).push(entry);
      let removed = false;
      return {
        remove() {
          if (removed) return;
          removed = true;
          const list = listeners.get(key);
          if (!list) return;
          const index = list.indexOf(entry);
          if (index >= 0) list.splice(index, 1);
          if (list.length === 0) listeners.delete(key);
        },
      };
    },
    emit(name, ...body) {
      const list = listeners.get(String(name));
      if (!list) return;
      // A listener may remove itself or others while we walk: walk a copy.
      for (const entry of list.slice()) {
        try {
          entry.fn(...body);
        } catch (e) {
          reportLater(e);
        }
      }
    },
    listenerCount(name) {
      const list = listeners.get(String(name));
      return list ? list.length : 0;
    },
  });

  // Keeps the native module's listener count in step, as the native event-emitter base expects.
  class NativeEventEmitter {
    constructor(nativeModule) {
      this._module = nativeModule || null;
    }

    addListener(name, fn) {
      const subscription = DeviceEventEmitter.addListener(name, fn);
      const module = this._module;
      if (module) module.addListener(String(name)).catch(reportLater);
      let removed = false;
      return {
        remove() {
          if (removed) return;
          removed = true;
          subscription.remove();
          if (module) module.removeListeners(1).catch(reportLater);
        },
      };
    }
  }

  // --- linking --------------------------------------------------------------------------------

  const Linking = Object.freeze({
    openURL(url) {
      return NativeModules.Linking.openURL(url);
    },
    addEventListener(type, fn) {
      return DeviceEventEmitter.addListener(String(type), fn);
    },
  });

  // --- components and the application ---------------------------------------------------------

  const components = new Map();

  function registerComponent(name, render) {
    if (typeof render !== 'function') throw new TypeError('registerComponent needs a render function');
    components.set(String(name), render);
  }

  // Reports the first painted frame: the root has content, then two animation frames have passed.
  function watchFirstContent(root) {
    const reportAfterPaint = () => {
      requestAnimationFrame(() => requestAnimationFrame(() => {
        callHost('contentAppeared').catch(() => {});
      }));
    };
    if (root.hasChildNodes()) {
      reportAfterPaint();
      return;
    }
    const observer = new MutationObserver(() => {
      if (!root.hasChildNodes()) return;
      observer.disconnect();
      reportAfterPaint();
    });
    observer.observe(root, { childList: true });
  }

  function runApplication(name, initialProps) {
    const render = components.get(name);
    if (!render) {
      callHost('bundleFailed', { error: 'Component "' + name + '" has not been registered' }).catch(() => {});
      return;
    }
    const root = document.getElementById(ROOT_ELEMENT_ID);
    try {
      render(root, initialProps);
    } catch (e) {
      callHost('bundleFailed', { error: describe(e) }).catch(() => {});
      reportLater(e);
      return;
    }
    watchFirstContent(root);
  }

  // --- page-side functions the native side calls ----------------------------------------------

  const callableModules = {
    DeviceEventEmitter: DeviceEventEmitter,
  };

  function callFunction(module, method, args) {
    const target = callableModules[module];
    const fn = target && Object.prototype.hasOwnProperty.call(target, method) ? target[method] : undefined;
    if (typeof fn !== 'function') {
      console.warn('TNRuntime: no page-side function ' + module + '.' + method);
      return false;
    }
    fn.apply(target, Array.isArray(args) ? args : []);
    return true;
  }

  // The calls the host queued in one turn, as [module, method, args] in order; one that throws
  // does not stop the others.
  function callFunctions(calls) {
    if (!Array.isArray(calls)) return;
    for (const call of calls) {
      try {
        if (Array.isArray(call)) callFunction(call[0], call[1], call[2]);
      } catch (e) {
        reportLater(e);
      }
    }
  }

  // --- native views ---------------------------------------------------------------------------

  // One custom element per native view component the host offers, e.g. TNHeroVideo as
  // <tn-hero-video src=… fallback-src=…>. The element is a placeholder box: the host lays its view
  // over the page where the box lies, and the box's place is followed through layout changes,
  // scrolling and window resizes, sent at most once per animation frame for all elements.

  let nextViewTag = 1;
  const ViewRegistry = NativeModules.ViewRegistry;
  const mountedViews = new Set();
  let framesPending = false;

  // "TNHeroVideo" -> "tn-hero-video", "fallbackSrc" -> "fallback-src".
  function kebab(name) {
    return String(name)
      .replace(/([a-z0-9])([A-Z])/g, '$1-$2')
      .replace(/([A-Z]+)([A-Z][a-z])/g, '$1-$2')
      .toLowerCase();
  }

  function sameFrame(a, b) {
    if (!a || !b) return false;
    for (let i = 1; i < 5; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  function sendFrames() {
    framesPending = false;
    const changed = [];
    for (const element of mountedViews) {
      const box = element.getBoundingClientRect();
      const frame = [element._tag, box.left, box.top, box.width, box.height];
      if (sameFrame(frame, element._frame)) continue;
      element._frame = frame;
      changed.push(frame);
    }
    if (changed.length > 0) ViewRegistry.setFrames(changed).catch(reportLater);
  }

  function scheduleFrames() {
    if (framesPending || mountedViews.size === 0) return;
    framesPending = true;
    requestAnimationFrame(sendFrames);
  }

  let layoutWatch = null;

  // Watches what can move a box: its own size, the document's size and content, scrolling of the
  // page or of any scrolling box in it, the window's size, and the end of transitions.
  function watchLayout() {
    if (layoutWatch) return layoutWatch;
    const resize = new ResizeObserver(scheduleFrames);
    resize.observe(document.documentElement);
    const mutations = new MutationObserver(scheduleFrames);
    mutations.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    const options = { capture: true, passive: true };
    for (const type of ['scroll', 'transitionend', 'animationend']) document.addEventListener(type, scheduleFrames, options);
    window.addEventListener('resize', scheduleFrames, { passive: true });
    layoutWatch = { resize: resize };
    return layoutWatch;
  }

  function defineViewElement(component) {
    if (!component || typeof component.name !== 'string' || !Array.isArray(component.properties)) return;
    const tagName = kebab(component.name);
    if (tagName.indexOf('-') < 0 || customElements.get(tagName)) return;
    const properties = component.properties.filter((p) => typeof p === 'string');
    const attributes = properties.map(kebab);
    // A block box by default, first in the head so that the page's own rules win.
    const style = document.createElement('style');
    style.textContent = tagName + ' { display: block; }';
    (document.head || document.documentElement).prepend(style);

    class NativeViewElement extends HTMLElement {
      static get observedAttributes() {
        return attributes;
      }

      _props() {
        const props = {};
        properties.forEach((property, i) => {
          props[property] = this.getAttribute(attributes[i]) || '';
        });
        return props;
      }

      connectedCallback() {
        if (this._tag !== undefined) return;
        this._tag = nextViewTag++;
        this._frame = null;
        ViewRegistry.createView(this._tag, component.name, this._props()).catch(reportLater);
        mountedViews.add(this);
        watchLayout().resize.observe(this);
        scheduleFrames();
      }

      attributeChangedCallback(name, oldValue, newValue) {
        if (this._tag === undefined || oldValue === newValue) return;
        ViewRegistry.updateView(this._tag, this._props()).catch(reportLater);
      }

      disconnectedCallback() {
        if (this._tag === undefined) return;
        const tag = this._tag;
        this._tag = undefined;
        mountedViews.delete(this);
        if (layoutWatch) layoutWatch.resize.unobserve(this);
        ViewRegistry.removeView(tag).catch(reportLater);
      }
    }
    customElements.define(tagName, NativeViewElement);
  }

  function defineViewElements(components) {
    if (!Array.isArray(components)) return;
    for (const component of components) {
      try {
        defineViewElement(component);
      } catch (e) {
        reportLater(e);
      }
    }
  }

  // --- boot -----------------------------------------------------------------------------------

  // Loads the bundle named by the host, then starts the root component in #root.
  function loadBundle(config) {
    if (config && typeof config.argumentSecret === 'string') argumentSecret = config.argumentSecret;
    if (!config || typeof config.bundleURL !== 'string') return;
    // Before the bundle runs, so its first render already finds the elements.
    defineViewElements(config.viewComponents);
    let evaluating = true;
    let evaluationError = null;
    const onError = (event) => {
      if (evaluating && evaluationError === null) evaluationError = event.error || event.message;
    };
    window.addEventListener('error', onError);
    const script = document.createElement('script');
    script.src = config.bundleURL;
    script.onload = () => {
      evaluating = false;
      window.removeEventListener('error', onError);
      if (evaluationError !== null) {
        callHost('bundleFailed', { error: describe(evaluationError) }).catch(() => {});
        return;
      }
      // The host starts sending queued calls (events, opened URLs) once it hears this; they run
      // after this task, so after the root component has added its listeners.
      callHost('bundleLoaded').catch(() => {});
      runApplication(String(config.moduleName), config.initialProperties === undefined ? null : config.initialProperties);
    };
    script.onerror = () => {
      evaluating = false;
      window.removeEventListener('error', onError);
      callHost('bundleFailed', { error: 'Could not load the bundle from ' + config.bundleURL }).catch(() => {});
    };
    document.head.appendChild(script);
  }

  function boot() {
    callHost('start').then(loadBundle, (e) => console.error('TNRuntime: start failed: ' + describe(e)));
  }

  window.TNRuntime = Object.freeze({
    version: VERSION,
    registerComponent: registerComponent,
    NativeModules: NativeModules,
    DeviceEventEmitter: DeviceEventEmitter,
    NativeEventEmitter: NativeEventEmitter,
    Linking: Linking,
    __callFunction: callFunction,
    __callFunctions: callFunctions,
  });

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', boot, { once: true });
  } else {
    boot();
  }
})();
