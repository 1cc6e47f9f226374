// The page side of the bridge: applies patch messages to the DOM and reports events.
// Messages are JSON text both ways: {"v":1,"kind":"patch",...} in, {"v":1,"kind":"event",...} out.
// Texts and attribute values go in through textContent / createTextNode / setAttribute only.
(function () {
  'use strict';
  var VERSION = 1;
  var root = document.getElementById('main');
  var nodes = new Map();
  nodes.set(0, root);
  var seq = 0;
  // Per node, the seq of the last input or change event the user made there; a patch that
  // C++ rendered before seeing that event must not overwrite what the user typed since.
  var lastInput = new Map();

  function post(msg) {
    msg.v = VERSION;
    window.webkit.messageHandlers.webui.postMessage(JSON.stringify(msg));
  }

  // Layers: an element with the attribute data-webui-layer (a dialog). A pointer click inside one
  // counts only when its press, too, was inside that layer, and came at least LAYER_SETTLE_MS after
  // the layer appeared or its value (what the dialog asks about) last changed. So the second click
  // of a double-click that answered one dialog cannot answer the next one.
  var LAYER_ATTR = 'data-webui-layer';
  var LAYER_SETTLE_MS = 400;
  var press = null;  // the last mouse press: { layer, at }

  function layerOf(node) {
    for (var n = node; n && n.nodeType === Node.ELEMENT_NODE; n = n.parentNode) {
      if (n.hasAttribute(LAYER_ATTR)) return n;
    }
    return null;
  }

  window.addEventListener('mousedown', function (ev) {
    press = { layer: layerOf(ev.target), at: performance.now() };
  }, true);

  window.addEventListener('click', function (ev) {
    if (ev.detail === 0) return;  // keyboard activation: no press to judge
    var layer = layerOf(ev.target);
    if (!layer) return;
    var p = press;
    if (p && p.layer === layer && p.at - (layer.__webuiShownAt || 0) >= LAYER_SETTLE_MS) return;
    ev.stopPropagation();
    ev.preventDefault();  // also keeps a check box or a label from acting
  }, true);

  // Modal layers hold the keyboard: the topmost open layer (highest z-index, the later one on a
  // tie) makes everything outside it inert, takes the focus when it opens, keeps Tab and Shift+Tab
  // cycling inside it, and answers Escape by activating its marked way out. When the last layer
  // goes, the focus returns to where it was before the first one opened.
  var DEFAULT_ATTR = 'data-webui-default';
  var ESCAPE_ATTR = 'data-webui-escape';
  var inertNodes = new Set();
  var layers = new Set();   // nodes that carry the layer attribute: no search of the page per patch
  var modal = null;         // the layer holding the keyboard
  var focusBefore = null;   // what had the focus when the first layer opened

  function zIndexOf(el) {
    var z = parseInt(window.getComputedStyle(el).zIndex, 10);
    return isNaN(z) ? 0 : z;
  }

  function topLayer() {
    var best = null, bestZ = 0;
    layers.forEach(function (el) {
      if (!el.isConnected) return;
      var z = zIndexOf(el);
      var later = best && (best.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
      if (!best || z > bestZ || (z === bestZ && later)) { best = el; bestZ = z; }
    });
    return best;
  }

  function tabbables(layer) {
    var out = [];
    var all = layer.querySelectorAll('a[href], button, input, select, textarea, [tabindex]');
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (el.disabled || el.tabIndex < 0 || el.closest('[inert]')) continue;
      if (!el.getClientRects().length || window.getComputedStyle(el).visibility === 'hidden') continue;
      out.push(el);
    }
    return out;
  }

  function focusDefault(layer) {
    var marked = layer.querySelectorAll('[' + DEFAULT_ATTR + ']');
    var list = tabbables(layer);
    for (var i = 0; i < marked.length; i++) {
      if (list.indexOf(marked[i]) >= 0) { marked[i].focus(); return; }
    }
    if (list.length) list[0].focus();
    else if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
  }

  // Everything beside the path from the layer up to the root is inert; nothing inside the path.
  function setInert(layer) {
    var want = new Set();
    for (var n = layer; n && n !== root; n = n.parentNode) {
      for (var s = n.parentNode.firstElementChild; s; s = s.nextElementSibling) {
        if (s !== n) want.add(s);
      }
    }
    inertNodes.forEach(function (el) {
      if (!want.has(el)) { el.inert = false; inertNodes.delete(el); }
    });
    want.forEach(function (el) {
      if (!inertNodes.has(el)) { el.inert = true; inertNodes.add(el); }
    });
  }

  function updateModal() {
    var layer = topLayer();
    if (layer) {
      setInert(layer);
      if (!modal) focusBefore = document.activeElement;
      var lost = !layer.contains(document.activeElement);
      if (layer !== modal || lost) focusDefault(layer);
    } else if (modal) {
      setInert(root);
      var back = focusBefore;
      focusBefore = null;
      if (back && back.isConnected && !back.closest('[inert]') && back.focus) back.focus();
    }
    if (layer !== modal) post({ kind: 'modal' });
    modal = layer;
  }

  window.addEventListener('keydown', function (ev) {
    // Shift+Tab comes as the key ISO_Left_Tab, which WebKitGTK names "Unidentified": its code says Tab.
    if (!modal || (ev.key !== 'Tab' && ev.code !== 'Tab')) return;
    var list = tabbables(modal);
    var at = list.indexOf(document.activeElement);
    if (!list.length) { ev.preventDefault(); return; }
    if (ev.shiftKey && at <= 0) { ev.preventDefault(); list[list.length - 1].focus(); }
    else if (!ev.shiftKey && (at < 0 || at === list.length - 1)) { ev.preventDefault(); list[0].focus(); }
  }, true);

  // Bubbling: a control that handles Escape itself (and stops it) keeps it.
  window.addEventListener('keydown', function (ev) {
    if (ev.defaultPrevented) return;
    if (ev.key === 'Escape' && modal) {
      var outs = modal.querySelectorAll('[' + ESCAPE_ATTR + ']');
      for (var i = 0; i < outs.length; i++) {
        if (layerOf(outs[i]) === modal && !outs[i].disabled) {
          ev.preventDefault();
          outs[i].click();
          return;
        }
      }
      return;
    }
    // A row that acts on a click and has been made focusable acts on Enter and Space too.
    var t = ev.target;
    if ((ev.key === 'Enter' || ev.key === ' ') && t && t.nodeType === Node.ELEMENT_NODE &&
        t.getAttribute('role') === 'button' && !/^(BUTTON|A|INPUT|SELECT|TEXTAREA)$/.test(t.tagName)) {
      ev.preventDefault();
      t.click();
    }
  });

  function onEvent(ev) {
    var el = ev.currentTarget;
    var flags = el.__webuiEvents ? el.__webuiEvents[ev.type] : 0;
    if (flags & 1) ev.stopPropagation();
    if (flags & 2) ev.preventDefault();
    // Enter and leave of the node itself, its children included: moving onto a child is no leave.
    if (ev.type === 'dragenter' || ev.type === 'dragleave') {
      var depth = (el.__webuiDragDepth || 0) + (ev.type === 'dragenter' ? 1 : -1);
      el.__webuiDragDepth = Math.max(depth, 0);
      if (ev.type === 'dragenter' ? depth !== 1 : depth !== 0) return;
    } else if (ev.type === 'drop') {
      el.__webuiDragDepth = 0;
    }
    var msg = { kind: 'event', seq: ++seq, id: el.__webuiId, type: ev.type };
    if (ev.type === 'input' || ev.type === 'change') {
      var src = ('value' in el) ? el : ev.target;
      msg.value = src.value == null ? '' : String(src.value);
      msg.checked = !!src.checked;
      lastInput.set(el.__webuiId, seq);
    } else if (ev.type === 'keydown') {
      msg.key = ev.key;
    } else if (ev.type === 'scroll') {
      msg.top = el.scrollTop;
      msg.height = el.clientHeight;
      msg.total = el.scrollHeight;
      el.__webuiScrolled = msg.top + '|' + msg.height + '|' + msg.total;
    } else if (ev.type === 'click') {
      // The question the user saw: a dialog that moved on in C++ before this page showed it
      // must not take the click as its answer.
      var layer = layerOf(el);
      if (layer) msg.layer = layer.getAttribute(LAYER_ATTR);
    }
    post(msg);
  }

  // Elements that report their scrolling: a change of the window's size changes what they
  // show without a scroll, so they report then too. So does a patch that changed their content's
  // height or moved them (a shorter list pulls the position back without a scroll event to a
  // listener that came later), and an element that has just begun to report says where it is.
  var scrollers = new Set();
  window.addEventListener('resize', function () {
    scrollers.forEach(function (el) { el.dispatchEvent(new Event('scroll')); });
  });

  function reportMovedScrollers() {
    scrollers.forEach(function (el) {
      if (!el.isConnected) return;
      var now = el.scrollTop + '|' + el.clientHeight + '|' + el.scrollHeight;
      if (now !== el.__webuiScrolled) el.dispatchEvent(new Event('scroll'));
    });
  }

  function setEvent(el, type, flags) {
    if (type === 'scroll') {
      if (flags === null) scrollers.delete(el); else scrollers.add(el);
      el.__webuiScrolled = null;
    }
    if (!el.__webuiEvents) el.__webuiEvents = {};
    var had = type in el.__webuiEvents;
    if (flags === null) {
      if (had) el.removeEventListener(type, onEvent);
      delete el.__webuiEvents[type];
      return;
    }
    el.__webuiEvents[type] = flags;
    if (!had) el.addEventListener(type, onEvent);
  }

  function setProp(el, name, value, ack) {
    if (name === 'value' && (lastInput.get(el.__webuiId) || 0) > ack) return;
    if (!el.__webuiProps) el.__webuiProps = {};
    el.__webuiProps[name] = true;
    // Comparing first keeps the caret where it is when the value is already right.
    if (el[name] !== value) el[name] = value;
  }

  function build(spec) {
    var node;
    if ('x' in spec) {
      node = document.createTextNode(spec.x);
    } else {
      node = document.createElement(spec.t);
      var a = spec.a || {};
      for (var k in a) node.setAttribute(k, a[k]);
      if (LAYER_ATTR in a) {
        node.__webuiShownAt = performance.now();
        layers.add(node);
      }
      var c = spec.c || [];
      for (var i = 0; i < c.length; i++) node.appendChild(build(c[i]));
      var p = spec.p || {};
      for (var pk in p) setProp(node, pk, p[pk], Infinity);
      var e = spec.e || {};
      for (var ek in e) setEvent(node, ek, e[ek]);
    }
    node.__webuiId = spec.i;
    nodes.set(spec.i, node);
    return node;
  }

  function forget(node) {
    nodes.delete(node.__webuiId);
    scrollers.delete(node);
    inertNodes.delete(node);
    layers.delete(node);
    lastInput.delete(node.__webuiId);
    for (var c = node.firstChild; c; c = c.nextSibling) forget(c);
  }

  function need(id) {
    var n = nodes.get(id);
    if (!n) throw new Error('no node ' + id);
    return n;
  }

  function ref(before) { return before === null ? null : need(before); }

  function apply(msg) {
    var ops = msg.ops;
    var ack = msg.ack || 0;
    for (var i = 0; i < ops.length; i++) {
      var op = ops[i];
      switch (op[0]) {
        case 'clear':
          while (root.firstChild) { forget(root.firstChild); root.firstChild.remove(); }
          break;
        case 'ins': need(op[1]).insertBefore(build(op[3]), ref(op[2])); break;
        case 'rm': { var n = need(op[1]); forget(n); n.remove(); break; }
        case 'mv': need(op[1]).insertBefore(need(op[2]), ref(op[3])); break;
        case 'txt': need(op[1]).data = op[2]; break;
        case 'attr':
          if (op[3] === null) {
            need(op[1]).removeAttribute(op[2]);
            if (op[2] === LAYER_ATTR) layers.delete(need(op[1]));
          } else {
            var el = need(op[1]);
            el.setAttribute(op[2], op[3]);
            if (op[2] === LAYER_ATTR) {
              el.__webuiShownAt = performance.now();
              layers.add(el);
            }
          }
          break;
        case 'prop': setProp(need(op[1]), op[2], op[3], ack); break;
        case 'ev': setEvent(need(op[1]), op[2], op[3]); break;
        default: throw new Error('unknown op ' + op[0]);
      }
    }
  }

  // The DOM as {"t","a","p","c"} / {"x"}, for the window tests.
  function dump(node) {
    if (node.nodeType === Node.TEXT_NODE) return { x: node.data };
    var props = node.__webuiProps || {};
    var a = {};
    var names = node.getAttributeNames().sort();
    // A property such as disabled reflects into its attribute: report it once, as a property.
    for (var i = 0; i < names.length; i++) {
      if (names[i] === 'inert' && inertNodes.has(node)) continue;  // the page's own, not the tree's
      if (!(names[i] in props)) a[names[i]] = node.getAttribute(names[i]);
    }
    var p = {};
    for (var k in props) p[k] = node[k];
    var c = [];
    for (var ch = node.firstChild; ch; ch = ch.nextSibling) c.push(dump(ch));
    return { t: node.tagName.toLowerCase(), a: a, p: p, c: c };
  }

  function receive(text) {
    var msg;
    try {
      msg = JSON.parse(text);
      if (msg.v !== VERSION) throw new Error('schema version ' + msg.v);
      if (msg.kind === 'patch') {
        var t0 = performance.now();
        apply(msg);
        var ms = performance.now() - t0;
        // Before the acknowledgement, so that whoever waits for the page to settle sees the
        // render this report may bring.
        updateModal();
        if (scrollers.size) reportMovedScrollers();
        post({ kind: 'applied', batch: msg.batch, ms: ms });
      } else if (msg.kind === 'dump') {
        var out = [];
        for (var ch = root.firstChild; ch; ch = ch.nextSibling) out.push(dump(ch));
        post({ kind: 'dom', req: msg.req, tree: out });
      }
    } catch (err) {
      post({ kind: 'error', text: String(err && err.message || err), batch: msg && msg.batch });
    }
    return true;
  }

  window.__webui = { receive: receive, nodeOf: function (id) { return nodes.get(id) || null; } };
  post({ kind: 'ready' });
})();
