// The page agent: runs in the application world of every frame, where the
// page's own scripts cannot reach it. The top frame's agent talks to the
// program over the web channel; an agent of a frame it cannot reach directly
// (an archive's frames run sandboxed, each in an origin of its own) answers
// its parent through window messages, and only a parent of its own origin.
//
// A call is one entry of `calls`: a function of a document and the call's
// arguments that answers a plain object. The program asks for a call either
// on every document of the frame tree (collect) or on the document of one
// frame (route); more calls are added to the table, nothing else changes.
(function () {
    'use strict';
    if (window.__oxCorvelleAgent)
        return;

    var MARK = 'corvelle-page-agent-1';
    // A frame whose agent does not answer in this time is out of reach.
    var FRAME_PATIENCE_MS = 10000;

    function attr(element, name) {
        var value = element.getAttribute(name);
        return value === null ? '' : value;
    }

    function frameElements(doc) {
        return Array.prototype.slice.call(doc.querySelectorAll('frame, iframe'));
    }

    // The declared charset: a meta element's, else the engine's unless it
    // is only its fallback for pages that declare none.
    function declaredCharset(doc) {
        var metas = doc.getElementsByTagName('meta');
        for (var i = 0; i < metas.length; ++i) {
            if (attr(metas[i], 'charset'))
                return doc.characterSet;
            if (attr(metas[i], 'http-equiv').toLowerCase() === 'content-type'
                && /charset\s*=/i.test(attr(metas[i], 'content')))
                return doc.characterSet;
        }
        return doc.characterSet.toLowerCase() === 'windows-1252' ? '' : doc.characterSet;
    }

    function snapshot(doc) {
        var resources = [];
        function add(kind, url, type) {
            if (url)
                resources.push({ kind: kind, url: url, type: type || '' });
        }
        function byAttribute(kind, tags, name) {
            tags.forEach(function (tag) {
                var elements = doc.getElementsByTagName(tag);
                for (var i = 0; i < elements.length; ++i)
                    add(kind, attr(elements[i], name));
            });
        }
        function forEach(list, action) {
            for (var i = 0; i < list.length; ++i)
                action(list[i]);
        }
        byAttribute('BodyBackground', ['body'], 'background');
        byAttribute('ImgSrc', ['img'], 'src');
        forEach(doc.scripts, function (script) {
            add('Script', attr(script, 'src'), attr(script, 'type'));
        });
        byAttribute('TableBackground', ['table'], 'background');
        byAttribute('TdBackground', ['td'], 'background');
        byAttribute('InputSrc', ['input'], 'src');
        forEach(doc.getElementsByTagName('*'), function (element) {
            var image = element.style ? element.style.backgroundImage : '';
            // The value as it stands: the writer takes the address out of it.
            if (image && image.toLowerCase().indexOf('url(') >= 0)
                add('InlineStyleBackground', image);
        });
        forEach(doc.getElementsByTagName('style'), function (element) {
            add('StyleElement', element.style ? element.style.backgroundImage : '');
        });
        byAttribute('EmbedSrc', ['embed'], 'src');
        forEach(doc.getElementsByTagName('object'), function (element) {
            add('ObjectData', attr(element, 'data'), attr(element, 'type'));
        });
        forEach(doc.getElementsByTagName('link'), function (element) {
            if (attr(element, 'rel').toLowerCase() === 'stylesheet')
                add('StyleSheet', attr(element, 'href'), attr(element, 'type'));
        });
        byAttribute('VectorSrc', ['fill', 'image', 'imagedata', 'stroke'], 'src');
        var base = doc.getElementsByTagName('base')[0];
        return {
            title: doc.title,
            hasBody: !!doc.body,
            outerHtml: doc.documentElement ? doc.documentElement.outerHTML : '',
            charset: declaredCharset(doc),
            mimeType: doc.contentType || '',
            baseHref: base ? attr(base, 'href') : '',
            resources: resources
        };
    }

    function images(doc) {
        return Array.prototype.map.call(doc.images, function (image) {
            return { src: attr(image, 'src'), naturalWidth: image.naturalWidth, complete: image.complete };
        });
    }

    // Document events: listeners that only report, never cancel the page's
    // own action (passive, nothing returned).
    var hooked = new WeakMap();

    function subscribe(doc, args, emit) {
        unsubscribe(doc);
        var listeners = {};
        (args.names || []).forEach(function (name) {
            listeners[name] = function () { emit(name); };
            doc.addEventListener(name, listeners[name], { capture: true, passive: true });
        });
        hooked.set(doc, listeners);
        return { subscribed: Object.keys(listeners).length };
    }

    function unsubscribe(doc) {
        var listeners = hooked.get(doc);
        if (!listeners)
            return { subscribed: 0 };
        Object.keys(listeners).forEach(function (name) {
            doc.removeEventListener(name, listeners[name], { capture: true });
        });
        hooked.delete(doc);
        return { subscribed: 0 };
    }

    var calls = {
        frame: function () { return {}; },
        snapshot: snapshot,
        images: images,
        subscribe: subscribe,
        unsubscribe: unsubscribe
    };

    // The program's end of the channel: in the top frame only.
    var bridge = null;
    var bridgeWaiters = [];
    var isTop = window === window.top;

    function withBridge(action) {
        if (bridge)
            action(bridge);
        else
            bridgeWaiters.push(action);
    }

    function emitter(path) {
        var key = path.join('/');
        return function (name) {
            if (isTop)
                withBridge(function (b) { b.documentEvent(key, name); });
            else
                window.parent.postMessage({ mark: MARK, op: 'event', path: key, name: name }, '*');
        };
    }

    var pending = {};
    var nextAsk = 1;

    // Asks the agent of a child window; answers a promise of its reply.
    function ask(win, message) {
        return new Promise(function (resolve, reject) {
            var id = nextAsk++;
            var timer = setTimeout(function () {
                delete pending[id];
                reject('The frame\'s document did not answer: it is out of reach');
            }, FRAME_PATIENCE_MS);
            pending[id] = function (reply) {
                clearTimeout(timer);
                delete pending[id];
                if (reply.error)
                    reject(reply.error);
                else
                    resolve(reply.node);
            };
            message.mark = MARK;
            message.op = 'ask';
            message.id = id;
            try {
                win.postMessage(message, '*');
            } catch (e) {
                pending[id]({ error: String(e) });
            }
        });
    }

    function reachableDocument(element) {
        try {
            var doc = element.contentDocument;
            return doc && doc.documentElement ? doc : null;
        } catch (e) {
            return null;
        }
    }

    // A frame whose document this agent cannot reach is asked through its
    // own agent only where every frame runs in an opaque origin of its own
    // (an archive's frames are sandboxed so); elsewhere it is another origin.
    function whyNotAsked(element) {
        if (!element.contentWindow)
            return 'The frame has no document';
        if (window.origin !== 'null')
            return 'The frame\'s document is of another origin';
        return '';
    }

    // An archive's frames report their part's cid: address; the address the
    // page names is the one the archive's parts carry.
    function frameUrl(reported, element) {
        if (reported && reported.lastIndexOf('cid:', 0) !== 0)
            return reported;
        return element.src || reported || '';
    }

    function unreachable(element, path, why) {
        return { url: element.src || attr(element, 'src'), path: path, reachable: false, error: String(why),
            result: null, frames: [] };
    }

    function collectIn(doc, url, name, args, path) {
        var node = { url: url, path: path, reachable: true, error: '', result: null, frames: [] };
        try {
            node.result = calls[name](doc, args || {}, emitter(path));
        } catch (e) {
            node.error = String(e);
        }
        var children = frameElements(doc).map(function (element, index) {
            var childPath = path.concat([index]);
            var childDoc = reachableDocument(element);
            var finish = function (child) {
                child.url = frameUrl(child.url, element);
                return child;
            };
            if (childDoc)
                return collectIn(childDoc, childDoc.URL, name, args, childPath).then(finish);
            var why = whyNotAsked(element);
            if (why)
                return Promise.resolve(unreachable(element, childPath, why));
            return ask(element.contentWindow, { kind: 'collect', name: name, args: args, path: childPath })
                .then(finish, function (why) { return unreachable(element, childPath, why); });
        });
        return Promise.all(children).then(function (frames) {
            node.frames = frames;
            return node;
        });
    }

    // Runs the call on the document of the frame at path[depth...].
    function routeIn(doc, name, args, path, depth) {
        if (depth === path.length)
            return Promise.resolve(calls[name](doc, args || {}, emitter(path)));
        var element = frameElements(doc)[path[depth]];
        if (!element)
            return Promise.reject('No frame at ' + path.slice(0, depth + 1).join('/'));
        var childDoc = reachableDocument(element);
        if (childDoc)
            return routeIn(childDoc, name, args, path, depth + 1);
        var why = whyNotAsked(element);
        if (why)
            return Promise.reject(why);
        return ask(element.contentWindow, { kind: 'route', name: name, args: args, path: path, depth: depth + 1 });
    }

    function isChildWindow(source) {
        return frameElements(document).some(function (element) { return element.contentWindow === source; });
    }

    window.addEventListener('message', function (event) {
        var data = event.data;
        if (!data || data.mark !== MARK)
            return;
        // Another origin never gets this document, nor hands us events.
        if (event.origin !== window.origin)
            return;
        if (data.op === 'ask' && event.source === window.parent && !isTop) {
            var reply = function (answer) {
                answer.mark = MARK;
                answer.op = 'reply';
                answer.id = data.id;
                event.source.postMessage(answer, '*');
            };
            var work = data.kind === 'collect'
                ? collectIn(document, document.URL, data.name, data.args, data.path)
                : routeIn(document, data.name, data.args, data.path, data.depth);
            work.then(function (node) { reply({ node: node }); }, function (why) { reply({ error: String(why) }); });
        } else if (data.op === 'reply' && pending[data.id] && isChildWindow(event.source)) {
            pending[data.id](data);
        } else if (data.op === 'event' && isChildWindow(event.source)) {
            if (isTop)
                withBridge(function (b) { b.documentEvent(data.path, data.name); });
            else
                window.parent.postMessage(data, '*');
        }
    });

    function deliver(id, promise) {
        promise.then(function (value) {
            withBridge(function (b) { b.deliver(id, JSON.stringify({ ok: true, value: value })); });
        }, function (why) {
            withBridge(function (b) { b.deliver(id, JSON.stringify({ ok: false, error: String(why) })); });
        });
    }

    var agent = {
        // Answers whether the request was taken; the answer comes through
        // the bridge's deliver.
        collect: function (id, name, args) {
            if (!isTop || !calls[name])
                return false;
            deliver(id, collectIn(document, document.URL, name, args, []));
            return true;
        },
        route: function (id, name, args, path) {
            if (!isTop || !calls[name])
                return false;
            deliver(id, new Promise(function (resolve) { resolve(routeIn(document, name, args, path, 0)); }));
            return true;
        }
    };
    window.__oxCorvelleAgent = agent;

    if (isTop && typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.corvelleAgentBridge;
            var waiting = bridgeWaiters;
            bridgeWaiters = [];
            waiting.forEach(function (action) { action(bridge); });
            bridge.agentReady(document.URL);
        });
    }
})();
