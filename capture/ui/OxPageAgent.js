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
        // The candidate of a srcset or picture source the browser shows.
        forEach(doc.images, function (image) {
            if (image.currentSrc && image.currentSrc !== image.src)
                add('ImgSrc', image.currentSrc);
        });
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
        // A style element's sheets and the addresses of its rules, each as
        // "url(...)" for the writer; imported sheets as linked ones.
        forEach(doc.getElementsByTagName('style'), function (element) {
            var css = (element.textContent || '').replace(/\/\*[\s\S]*?\*\//g, '');
            var imports = /@import\s*(?:url\(\s*(['"]?)([^'")]*)\1\s*\)|(['"])([^'"]*)\3)/gi;
            var found;
            var imported = [];
            while ((found = imports.exec(css)) !== null) {
                add('StyleSheet', (found[2] || found[4] || '').trim(), 'text/css');
                imported.push([found.index, found.index + found[0].length]);
            }
            var urls = /url\(\s*(['"]?)([^'")]*)\1\s*\)/gi;
            while ((found = urls.exec(css)) !== null) {
                var at = found.index;
                var inImport = imported.some(function (range) { return at >= range[0] && at < range[1]; });
                if (!inImport && found[2].trim())
                    add('StyleElement', 'url("' + found[2].trim() + '")');
            }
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
        forEach(doc.getElementsByTagName('image'), function (element) {
            add('VectorSrc', element.getAttribute('href')
                || element.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '');
        });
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

    // What a report tells of its event besides the name: the element it
    // happened on.
    function eventDetail(event) {
        var target = event && event.target;
        if (target && target.nodeType !== 1)
            target = target.parentElement;
        return {
            targetId: target && typeof target.id === 'string' ? target.id : '',
            targetTag: target && target.tagName ? String(target.tagName) : ''
        };
    }

    function subscribe(doc, args, emit) {
        unsubscribe(doc);
        var listeners = {};
        (args.names || []).forEach(function (name) {
            listeners[name] = function (event) { emit(name, eventDetail(event)); };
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

    // The page highlighter's calls. Positions are offsets into the body's
    // text: its text runs joined in document order, so wrapping text in
    // spans or putting images in never moves them. Every change names the
    // token the document got when it was taken up and does nothing on a
    // document taken up since (or never): a change meant for an old page
    // never lands on the next one.
    var SKIPPED_TEXT = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEXTAREA: 1, TEMPLATE: 1, SELECT: 1, OPTION: 1 };
    var SUPPRESSED_EVENTS = ['click', 'dblclick', 'mousedown', 'mouseup', 'mouseover', 'mouseout'];
    var ANNOTATION_IMAGE = /(^|[\/\\])(0[0-2][0-9]|03[0-6])\.gif$/i;
    // A stored page's archive loads pictures only inline.
    var INLINE_GIF = /^data:image\/gif;base64,[A-Za-z0-9+\/]+=*$/;
    var pages = new WeakMap();
    var nextToken = 1;

    function pageOf(doc) {
        var page = pages.get(doc);
        if (!page) {
            page = { token: 0, handles: new WeakMap(), elements: [null], suppressed: new WeakSet() };
            pages.set(doc, page);
        }
        return page;
    }

    function handleOf(page, element) {
        var handle = page.handles.get(element);
        if (!handle) {
            handle = page.elements.length;
            page.elements.push(element);
            page.handles.set(element, handle);
        }
        return handle;
    }

    function textRuns(doc) {
        var runs = [];
        if (!doc.body)
            return runs;
        var walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT, {
            acceptNode: function (node) {
                for (var at = node.parentNode; at && at !== doc.body; at = at.parentNode)
                    if (SKIPPED_TEXT[at.nodeName.toUpperCase()])
                        return NodeFilter.FILTER_REJECT;
                return NodeFilter.FILTER_ACCEPT;
            }
        });
        var offset = 0;
        for (var node = walker.nextNode(); node; node = walker.nextNode()) {
            runs.push({ node: node, start: offset, end: offset + node.data.length });
            offset += node.data.length;
        }
        return runs;
    }

    function pageTop(element) {
        var top = 0;
        for (var at = element; at; at = at.offsetParent)
            top += at.offsetTop;
        return top;
    }

    function runTop(doc, node) {
        var range = doc.createRange();
        range.selectNodeContents(node);
        var rects = range.getClientRects();
        var view = doc.defaultView;
        return rects.length ? Math.round(rects[0].top + (view ? view.pageYOffset : 0)) : pageTop(node.parentNode);
    }

    function scroller(doc) {
        return doc.scrollingElement || doc.documentElement;
    }

    function selectionOf(doc, runs) {
        var active = doc.activeElement;
        var tag = active ? active.nodeName.toUpperCase() : '';
        if (tag === 'INPUT' || tag === 'TEXTAREA')
            return { start: 0, end: 0, inInput: true };
        var selection = doc.getSelection ? doc.getSelection() : null;
        if (!selection || selection.rangeCount === 0 || selection.isCollapsed)
            return null;
        var range = selection.getRangeAt(0);
        var start = -1;
        var end = -1;
        runs.forEach(function (run) {
            if (!range.intersectsNode(run.node))
                return;
            var from = run.node === range.startContainer ? range.startOffset : 0;
            var to = run.node === range.endContainer ? range.endOffset : run.node.data.length;
            if (start < 0)
                start = run.start + from;
            end = run.start + to;
        });
        return start < 0 || end <= start ? null : { start: start, end: end, inInput: false };
    }

    function inlineStyles(element) {
        var styles = {};
        var style = element.style;
        if (style)
            for (var i = 0; i < style.length; ++i)
                styles[style.item(i)] = style.getPropertyValue(style.item(i));
        return styles;
    }

    function attributesOf(element) {
        var attributes = {};
        for (var i = 0; i < element.attributes.length; ++i)
            attributes[element.attributes[i].name] = element.attributes[i].value;
        return attributes;
    }

    // The margins in effect (the engine's default ones too), so that the
    // drag bar moves what the reader sees and gives it back.
    function bodySettings(doc) {
        var body = doc.body;
        var view = doc.defaultView;
        var style = view ? view.getComputedStyle(body) : body.style;
        return { scroll: attr(body, 'scroll'), onResize: attr(body, 'onresize'), onScroll: attr(body, 'onscroll'),
            margins: { left: style.marginLeft, top: style.marginTop, right: style.marginRight,
                bottom: style.marginBottom } };
    }

    // What the highlighter reads of a document; taken: a new token, so
    // changes meant for what the document showed before are dropped.
    function highlightState(doc, args) {
        var page = pageOf(doc);
        if (args.takeUp)
            page.token = nextToken++;
        var state = { token: page.token, url: doc.URL, title: doc.title, hasBody: !!doc.body, text: '', runs: [],
            elements: [], tops: {}, selection: null, pointed: [] };
        if (!doc.body)
            return state;
        var runs = textRuns(doc);
        state.text = runs.map(function (run) { return run.node.data; }).join('');
        state.runs = runs.map(function (run) { return [run.start, run.end, runTop(doc, run.node)]; });
        var elements = [doc.body].concat(Array.prototype.slice.call(doc.body.getElementsByTagName('*')));
        elements.forEach(function (element) {
            var parent = element === doc.body ? 0 : handleOf(page, element.parentElement);
            state.elements.push({ handle: handleOf(page, element), parent: parent, tag: element.tagName,
                className: attr(element, 'class'), cssText: element.style ? element.style.cssText : '',
                styles: inlineStyles(element), attributes: attributesOf(element) });
            if (element.id && !(element.id in state.tops))
                state.tops[element.id] = pageTop(element);
        });
        state.selection = selectionOf(doc, runs);
        var head = doc.head;
        state.html = { hasHead: !!head, hasBase: doc.getElementsByTagName('base').length > 0,
            headOuter: head ? head.outerHTML : '', headInner: head ? head.innerHTML : '', bodyOuter: doc.body.outerHTML };
        var scrolling = scroller(doc);
        state.scrollTop = scrolling.scrollTop;
        state.scrollLeft = scrolling.scrollLeft;
        state.viewHeight = scrolling.clientHeight;
        var frame = doc.defaultView && doc.defaultView.frameElement;
        state.nonScrolling = !!frame && attr(frame, 'scrolling').toLowerCase() === 'no';
        state.body = bodySettings(doc);
        if (args.point) {
            for (var at = doc.elementFromPoint(args.point[0], args.point[1]); at; at = at.parentElement)
                state.pointed.push({ id: at.id, backgroundColor: at.style ? at.style.backgroundColor : '' });
        }
        return state;
    }

    // Wraps each piece of the range's runs that holds more than white space.
    function wrapRange(doc, args) {
        var wrapped = [];
        textRuns(doc).forEach(function (run) {
            var from = Math.max(args.start, run.start);
            var to = Math.min(args.end, run.end);
            if (from >= to)
                return;
            var node = run.node;
            if (!node.data.slice(from - run.start, to - run.start).trim())
                return;
            if (to < run.end)
                node.splitText(to - run.start);
            if (from > run.start)
                node = node.splitText(from - run.start);
            var span = doc.createElement('span');
            span.setAttribute('id', args.id);
            span.setAttribute('style', args.style);
            node.parentNode.insertBefore(span, node);
            span.appendChild(node);
            wrapped.push([from, to]);
        });
        return wrapped;
    }

    function unwrap(element) {
        var parent = element.parentNode;
        if (!parent)
            return;
        while (element.firstChild)
            parent.insertBefore(element.firstChild, element);
        parent.removeChild(element);
    }

    function removeElements(doc, args) {
        var found = Array.prototype.filter.call(doc.querySelectorAll('[id]'), function (element) {
            return args.prefix ? element.id.lastIndexOf(args.id, 0) === 0 : element.id === args.id;
        });
        found.reverse().forEach(unwrap);
        return { removed: found.length };
    }

    function annotationImage(doc, id) {
        return Array.prototype.filter.call(doc.getElementsByTagName('img'), function (image) {
            return image.id === id;
        })[0] || null;
    }

    // Only the program's own pictures; the title is text and stays text.
    function setAnnotationImage(doc, args) {
        var image = annotationImage(doc, args.id);
        if (args.action === 'remove') {
            if (image)
                image.parentNode.removeChild(image);
            return {};
        }
        if (args.action === 'insert' && !image) {
            var holder = doc.getElementById(args.id);
            if (!holder)
                return { done: false };
            image = doc.createElement('img');
            image.setAttribute('id', args.id);
            image.setAttribute('border', '0');
            image.style.verticalAlign = 'middle';
            holder.insertBefore(image, holder.firstChild);
        }
        if (!image)
            return { done: false };
        if ('source' in args) {
            if (!ANNOTATION_IMAGE.test(String(args.source)) && !INLINE_GIF.test(String(args.source)))
                throw new Error('Not an annotation image: ' + args.source);
            image.setAttribute('src', String(args.source));
        }
        if ('title' in args)
            image.setAttribute('title', String(args.title));
        return { done: true };
    }

    function blockSuppressed(page) {
        return function (event) {
            for (var at = event.target; at; at = at.parentNode)
                if (page.suppressed.has(at)) {
                    if (event.type === 'click' || event.type === 'dblclick')
                        event.preventDefault();
                    // The highlighter hears mouse downs and ups through the
                    // document's listeners, which run before these.
                    if (event.type !== 'mousedown' && event.type !== 'mouseup')
                        event.stopPropagation();
                    return;
                }
        };
    }

    function setElement(doc, args) {
        var page = pageOf(doc);
        var element = page.elements[args.handle];
        if (!element)
            return { done: false };
        var value = args.value === undefined ? '' : String(args.value);
        switch (args.what) {
        case 'class':
            if (value)
                element.setAttribute('class', value);
            else
                element.removeAttribute('class');
            break;
        case 'style':
            if (value)
                element.style.setProperty(args.name, value);
            else
                element.style.removeProperty(args.name);
            break;
        case 'cssText':
            if (value)
                element.style.cssText = value;
            else
                element.removeAttribute('style');
            break;
        case 'attribute':
            if (value)
                element.setAttribute(args.name, value);
            else
                element.removeAttribute(args.name);
            break;
        case 'suppress':
            if (!page.blocker) {
                page.blocker = blockSuppressed(page);
                SUPPRESSED_EVENTS.forEach(function (name) {
                    doc.defaultView.addEventListener(name, page.blocker, true);
                });
            }
            if (args.value)
                page.suppressed.add(element);
            else
                page.suppressed.delete(element);
            break;
        }
        return { done: true };
    }

    function scrollDocument(doc, args) {
        var scrolling = scroller(doc);
        if ('top' in args)
            scrolling.scrollTop = args.top;
        if ('left' in args)
            scrolling.scrollLeft = args.left;
        if (args.intoView) {
            var element = doc.getElementById(args.intoView);
            if (element)
                element.scrollIntoView(!!args.alignToTop);
        }
        return {};
    }

    function wrapBody(doc, id) {
        var layer = doc.createElement('div');
        layer.setAttribute('id', id);
        while (doc.body.firstChild)
            layer.appendChild(doc.body.firstChild);
        doc.body.appendChild(layer);
        return layer;
    }

    function insertCursorLayer(doc, args) {
        var layer = wrapBody(doc, args.id);
        layer.style.cursor = 'url("' + String(args.cursor).replace(/["\\\n]/g, '') + '"), auto';
        return {};
    }

    function setBodySettings(doc, args) {
        var body = doc.body;
        [['scroll', args.scroll], ['onresize', args.onResize], ['onscroll', args.onScroll]].forEach(function (pair) {
            if (pair[1])
                body.setAttribute(pair[0], pair[1]);
            else
                body.removeAttribute(pair[0]);
        });
        var margins = args.margins || {};
        body.style.marginLeft = margins.left || '';
        body.style.marginTop = margins.top || '';
        body.style.marginRight = margins.right || '';
        body.style.marginBottom = margins.bottom || '';
        return {};
    }

    function insertDragBar(doc, args) {
        var margin = wrapBody(doc, 'cCvMargin');
        var margins = args.margins || {};
        margin.style.marginLeft = margins.left || '';
        margin.style.marginTop = margins.top || '';
        margin.style.marginRight = margins.right || '';
        margin.style.marginBottom = margins.bottom || '';
        var scrollerElement = doc.createElement('div');
        scrollerElement.setAttribute('id', 'CvScroller');
        doc.body.insertBefore(scrollerElement, margin);
        scrollerElement.appendChild(margin);
        var dragger = doc.createElement('div');
        dragger.setAttribute('id', 'CvDragger');
        // The bar keeps its place while the document scrolls under it.
        dragger.style.position = 'sticky';
        dragger.style.top = '0';
        dragger.style.zIndex = '2147483647';
        dragger.style.background = '#FFFFFF';
        var link = doc.createElement('a');
        link.setAttribute('href', String(args.url));
        var icon = doc.createElement('img');
        icon.setAttribute('src', String(args.icon));
        icon.setAttribute('title', String(args.title));
        icon.setAttribute('border', '0');
        link.appendChild(icon);
        dragger.appendChild(link);
        doc.body.insertBefore(dragger, scrollerElement);
        return {};
    }

    function removeDragBar(doc) {
        var dragger = doc.getElementById('CvDragger');
        if (dragger)
            dragger.parentNode.removeChild(dragger);
        ['cCvMargin', 'CvScroller'].forEach(function (id) {
            var element = doc.getElementById(id);
            if (element)
                unwrap(element);
        });
        return {};
    }

    var highlightChanges = {
        wrap: wrapRange,
        remove: removeElements,
        image: setAnnotationImage,
        element: setElement,
        scroll: scrollDocument,
        clearSelection: function (doc) { doc.getSelection().removeAllRanges(); return {}; },
        cursorLayer: insertCursorLayer,
        bodySettings: setBodySettings,
        insertDragBar: insertDragBar,
        removeDragBar: removeDragBar
    };

    // The highlighter's changes, in order, on the document they were meant
    // for; one that fails is reported and the rest still made.
    function highlightChange(doc, args) {
        if (!args.token || pageOf(doc).token !== args.token)
            return { stale: true, errors: [] };
        if (!doc.body)
            throw new Error('The document has no body');
        var errors = [];
        (args.changes || []).forEach(function (change) {
            try {
                if (!highlightChanges[change.op])
                    throw new Error('No such change');
                highlightChanges[change.op](doc, change);
            } catch (e) {
                errors.push(change.op + ': ' + String(e));
            }
        });
        return { stale: false, errors: errors };
    }

    // The search-term highlighter's calls: the text a term is looked for in
    // (the body's text runs joined, an old legend left out) and the marks and
    // legend the program decided on. Terms and the legend go in as text.
    var LEGEND_ID = 'OXWORDSHIGHLIGHTLEGEND';

    function wordRuns(doc) {
        var runs = [];
        if (!doc.body)
            return runs;
        var view = doc.defaultView;
        function blockOf(node) {
            for (var at = node.parentNode; at && at !== doc.body; at = at.parentNode) {
                var display = view ? view.getComputedStyle(at).display : '';
                if (display && display.lastIndexOf('inline', 0) !== 0)
                    return at;
            }
            return doc.body;
        }
        var walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT, {
            acceptNode: function (node) {
                for (var at = node.parentNode; at && at !== doc.body; at = at.parentNode)
                    if (SKIPPED_TEXT[at.nodeName.toUpperCase()] || at.id === LEGEND_ID)
                        return NodeFilter.FILTER_REJECT;
                return NodeFilter.FILTER_ACCEPT;
            }
        });
        var offset = 0;
        for (var node = walker.nextNode(); node; node = walker.nextNode()) {
            runs.push({ node: node, start: offset, end: offset + node.data.length, block: blockOf(node) });
            offset += node.data.length;
        }
        return runs;
    }

    function wordsState(doc) {
        var runs = wordRuns(doc);
        var breaks = [];
        for (var i = 1; i < runs.length; ++i)
            if (runs[i].block !== runs[i - 1].block)
                breaks.push(runs[i].start);
        var frameset = doc.getElementsByTagName('frameset')[0];
        var body = doc.body;
        return {
            isHtml: !!doc.documentElement && doc.documentElement.nodeName.toUpperCase() === 'HTML',
            hasBodyElement: !!body && body.nodeName.toUpperCase() === 'BODY',
            isFrameset: !!frameset,
            rows: frameset ? attr(frameset, 'rows') : '',
            widths: Array.prototype.map.call(doc.getElementsByTagName('frame'), function (element) {
                return Math.round(element.getBoundingClientRect().width);
            }),
            text: runs.map(function (run) { return run.node.data; }).join(''),
            breaks: breaks,
            hasLegend: !!doc.getElementById(LEGEND_ID)
        };
    }

    function buildLegend(doc, legend) {
        var div = doc.createElement('div');
        div.setAttribute('id', LEGEND_ID);
        var table = doc.createElement('table');
        table.setAttribute('border', '1');
        table.setAttribute('cellpadding', '3');
        table.setAttribute('align', 'center');
        table.setAttribute('width', '100%');
        table.style.cssText = 'border-collapse: collapse; border-style:solid; border-color:#660099; '
            + 'background-color: white; margin:2pt';
        var row = table.insertRow(-1);
        var cell = row.insertCell(-1);
        cell.setAttribute('align', 'left');
        cell.setAttribute('width', '100%');
        cell.appendChild(doc.createTextNode(String(legend.text || '') + ' '));
        (legend.entries || []).forEach(function (entry) {
            var term = doc.createElement('b');
            term.style.color = String(entry.color);
            term.style.backgroundColor = String(entry.background);
            term.appendChild(doc.createTextNode(String(entry.term)));
            cell.appendChild(term);
            var after = entry.count >= 0 ? ' (' + Number(entry.count) + ') ' : ' ';
            cell.appendChild(doc.createTextNode(after));
        });
        div.appendChild(table);
        div.appendChild(doc.createElement('hr'));
        return div;
    }

    // Marks from the last one back, so the runs before stay as they were.
    function wordsApply(doc, args) {
        if (!doc.body)
            throw new Error('The document has no body');
        var runs = wordRuns(doc);
        var marks = (args.marks || []).slice().sort(function (a, b) { return b[0] - a[0]; });
        var marked = 0;
        marks.forEach(function (mark) {
            for (var i = runs.length - 1; i >= 0; --i) {
                var run = runs[i];
                var from = Math.max(mark[0], run.start);
                var to = Math.min(mark[1], run.end);
                if (from >= to)
                    continue;
                var node = run.node;
                if (to < run.end)
                    node.splitText(to - run.start);
                if (from > run.start)
                    node = node.splitText(from - run.start);
                var b = doc.createElement('b');
                b.style.color = String(mark[2]);
                b.style.backgroundColor = String(mark[3]);
                node.parentNode.insertBefore(b, node);
                b.appendChild(node);
                ++marked;
            }
        });
        var old;
        if (args.removeLegend || args.legend)
            while ((old = doc.getElementById(LEGEND_ID)))
                old.parentNode.removeChild(old);
        if (args.legend)
            doc.body.insertBefore(buildLegend(doc, args.legend), doc.body.firstChild);
        return { marked: marked };
    }

    // The browser page's calls.
    function hideFlash(doc) {
        var hidden = 0;
        function hide(element) {
            element.style.visibility = 'hidden';
            element.style.width = '0px';
            element.style.height = '0px';
            ++hidden;
        }
        Array.prototype.forEach.call(doc.getElementsByTagName('embed'), function (element) {
            if (/\.swf(\?|#|$)/i.test(attr(element, 'src')))
                hide(element);
        });
        Array.prototype.forEach.call(doc.getElementsByTagName('object'), function (element) {
            if (attr(element, 'classid').toUpperCase() === 'CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000')
                hide(element);
        });
        return { hidden: hidden };
    }

    // What lies under a point of the view: the link and picture there.
    function pointInfo(doc, args) {
        var element = doc.elementFromPoint(args.point[0], args.point[1]);
        var info = { isLink: false, href: '', target: '', title: '', text: '', html: '', isImage: false, src: '' };
        if (element && element.nodeName.toUpperCase() === 'IMG') {
            info.isImage = true;
            info.src = element.src || '';
        }
        for (var at = element; at; at = at.parentElement) {
            if (at.nodeName.toUpperCase() === 'A') {
                info.isLink = true;
                info.href = at.href || attr(at, 'href');
                info.target = attr(at, 'target');
                info.title = attr(at, 'title');
                info.text = at.innerText || '';
                info.html = at.innerHTML;
                break;
            }
        }
        return info;
    }

    // The picture viewer, built with DOM calls: the title and the address
    // are text and an attribute, never markup.
    function showPicture(doc, args) {
        doc.title = String(args.title);
        while (doc.body.firstChild)
            doc.body.removeChild(doc.body.firstChild);
        var image = doc.createElement('img');
        image.setAttribute('src', String(args.src));
        if (args.bound === 'width')
            image.setAttribute('width', Number(args.percent) + '%');
        else
            image.setAttribute('height', Number(args.percent) + '%');
        doc.body.appendChild(image);
        var scrolling = scroller(doc);
        return { scrollWidth: scrolling.scrollWidth, scrollHeight: scrolling.scrollHeight,
            scrollLeft: scrolling.scrollLeft, scrollTop: scrolling.scrollTop };
    }

    // The HTML editor's calls. Its listeners, one set per document (the
    // document is marked), report through the document events: "oxpaste"
    // (the program pastes from the clipboard itself) and "oxstate" (selection
    // or input: the command states are to be asked again).
    var editing = new WeakSet();

    function caretParagraph(selection) {
        if (!selection || selection.rangeCount === 0)
            return null;
        for (var at = selection.anchorNode; at; at = at.parentNode)
            if (at.nodeName && at.nodeName.toUpperCase() === 'P')
                return at;
        return null;
    }

    // Shift+Enter starts a new empty paragraph after the caret's one; an
    // empty paragraph first gets a non-breaking space to keep its height.
    function shiftEnter(doc) {
        var selection = doc.getSelection();
        var paragraph = caretParagraph(selection);
        var fresh = doc.createElement('p');
        if (paragraph) {
            if (!paragraph.textContent.length)
                paragraph.appendChild(doc.createTextNode('\u00a0'));
            paragraph.parentNode.insertBefore(fresh, paragraph.nextSibling);
        } else if (selection && selection.rangeCount) {
            selection.getRangeAt(0).insertNode(fresh);
        } else {
            doc.body.appendChild(fresh);
        }
        fresh.appendChild(doc.createElement('br'));
        var range = doc.createRange();
        range.setStart(fresh, 0);
        range.collapse(true);
        selection.removeAllRanges();
        selection.addRange(range);
    }

    function editHook(doc, args, emit) {
        if (args.designMode !== undefined)
            doc.designMode = args.designMode ? 'on' : 'off';
        if (editing.has(doc))
            return { hooked: false };
        editing.add(doc);
        doc.addEventListener('paste', function (event) {
            event.preventDefault();
            emit('oxpaste');
        }, true);
        doc.addEventListener('keydown', function (event) {
            if (event.key === 'Enter' && event.shiftKey && !event.ctrlKey && !event.altKey) {
                event.preventDefault();
                shiftEnter(doc);
                emit('oxstate');
            }
        }, true);
        var pending = false;
        function changed() {
            if (pending)
                return;
            pending = true;
            // Not a timer: timers never fire in a document read from an
            // archive. The program asks again only once its last ask is in.
            Promise.resolve().then(function () { pending = false; emit('oxstate'); });
        }
        doc.addEventListener('selectionchange', changed, true);
        doc.addEventListener('input', changed, true);
        return { hooked: true };
    }

    function editCommand(doc, args) {
        var done = doc.execCommand(String(args.name), false, args.value === undefined ? null : String(args.value));
        return { done: !!done };
    }

    function editStates(doc, args) {
        var states = {};
        (args.names || []).forEach(function (name) {
            var state = { enabled: false, checked: false, value: '' };
            try {
                state.enabled = doc.queryCommandEnabled(name);
                state.checked = doc.queryCommandState(name);
                state.value = String(doc.queryCommandValue(name));
            } catch (e) {
                state.enabled = false;
            }
            states[name] = state;
        });
        return { states: states, hasSelection: !doc.getSelection().isCollapsed };
    }

    function outerHtml(doc) {
        return { url: doc.URL, html: doc.documentElement ? doc.documentElement.outerHTML : '' };
    }

    // Inserts at the point (view coordinates) or at the caret, through the
    // engine's editing, so that undo covers it; the inserted content is
    // selected afterwards.
    // Pasted HTML is cleaned on the engine's own parse of it, never on its
    // text: what a parser reads differently cannot slip through. Elements
    // outside the list go (those that hold code or other documents with
    // their content, the rest leaving their content); every on* attribute
    // goes; an address with a script or document scheme goes.
    var PASTE_ELEMENTS = ('a abbr acronym address b bdi bdo big blockquote br caption center cite code col '
        + 'colgroup dd del dfn div dl dt em figcaption figure font h1 h2 h3 h4 h5 h6 hr i img ins kbd li '
        + 'mark ol p pre q rp rt ruby s samp small span strike strong sub sup table tbody td tfoot th thead '
        + 'time tr tt u ul var wbr').split(' ');
    var PASTE_DROPPED_WITH_CONTENT = ('script style noscript template iframe frame frameset object embed '
        + 'applet svg math textarea select option title head meta link base input button audio video '
        + 'canvas xmp plaintext noembed noframes param source track form dialog portal').split(' ');
    var URL_ATTRIBUTES = ('href src action formaction background poster cite longdesc lowsrc dynsrc srcset '
        + 'data codebase classid ping manifest icon usemap profile xlink:href').split(' ');

    // The address as a browser reads its scheme: blanks and controls ignored.
    function scriptAddress(value, imageAllowed) {
        var plain = String(value).replace(/[\u0000-\u0020\u007f-\u00a0\u1680\u180e\u2000-\u200f\u2028\u2029\u205f\u3000\ufeff]/g, '')
            .toLowerCase();
        if (/^(javascript|vbscript|livescript|mocha):/.test(plain))
            return true;
        if (/(^|[;,\s])(javascript|vbscript):/.test(plain))
            return true;
        return plain.lastIndexOf('data:', 0) === 0 && !(imageAllowed && plain.lastIndexOf('data:image/', 0) === 0);
    }

    function cleanPastedElement(element) {
        var name = element.localName;
        var attributes = Array.prototype.slice.call(element.attributes);
        for (var i = 0; i < attributes.length; ++i) {
            var attribute = attributes[i];
            var attributeName = attribute.name.toLowerCase();
            var value = attribute.value;
            var drop = attributeName.lastIndexOf('on', 0) === 0;
            if (!drop && URL_ATTRIBUTES.indexOf(attributeName) >= 0)
                drop = scriptAddress(value, name === 'img' && (attributeName === 'src' || attributeName === 'srcset'));
            // Animation values and any other value that names a script address.
            if (!drop)
                drop = /(javascript|vbscript)\s*:/i.test(value.replace(/[\u0000-\u0020]/g, ''));
            if (!drop && attributeName === 'style')
                drop = /url\s*\(|expression\s*\(|@import|behavior\s*:|-moz-binding/i.test(value);
            if (drop)
                element.removeAttributeNode(attribute);
        }
    }

    // Drops, unwraps or cleans one element of a pasted tree.
    function cleanPastedNode(element) {
        var name = element.localName;
        var html = element.namespaceURI === 'http://www.w3.org/1999/xhtml';
        if (!html || PASTE_DROPPED_WITH_CONTENT.indexOf(name) >= 0) {
            element.parentNode.removeChild(element);
        } else if (PASTE_ELEMENTS.indexOf(name) < 0) {
            while (element.firstChild)
                element.parentNode.insertBefore(element.firstChild, element);
            element.parentNode.removeChild(element);
        } else {
            cleanPastedElement(element);
        }
    }

    // Cleans the elements (in document order; those removed with an
    // ancestor skipped) and the comments among the nodes.
    function cleanPastedNodes(elements, comments) {
        for (var i = 0; i < elements.length; ++i) {
            if (elements[i].isConnected && elements[i].parentNode)
                cleanPastedNode(elements[i]);
        }
        // Comments may hold markup that another parser reads as elements.
        for (var j = 0; j < comments.length; ++j) {
            if (comments[j].parentNode)
                comments[j].parentNode.removeChild(comments[j]);
        }
    }

    function nodesBelow(root, show) {
        var walker = root.ownerDocument.createTreeWalker(root, show);
        var nodes = [];
        while (walker.nextNode())
            nodes.push(walker.currentNode);
        return nodes;
    }

    function cleanPastedTree(root) {
        cleanPastedNodes(nodesBelow(root, NodeFilter.SHOW_ELEMENT), nodesBelow(root, NodeFilter.SHOW_COMMENT));
    }

    // The HTML cleaned in an inert document (no script runs, nothing loads).
    function cleanPastedHtml(html) {
        var parsed = new DOMParser().parseFromString('<!DOCTYPE html><html><body>' + html, 'text/html');
        cleanPastedTree(parsed.body);
        return parsed.body.innerHTML;
    }

    function editInsert(doc, args) {
        var selection = doc.getSelection();
        if (args.point) {
            var at = doc.caretRangeFromPoint(args.point[0], args.point[1]);
            if (at) {
                selection.removeAllRanges();
                selection.addRange(at);
            }
        }
        if (!selection.rangeCount) {
            var end = doc.createRange();
            end.selectNodeContents(doc.body);
            end.collapse(false);
            selection.addRange(end);
        }
        if (!selection.isCollapsed)
            doc.execCommand('delete', false, null);
        // A live range keeps its place before what is inserted at it.
        var start = selection.getRangeAt(0).cloneRange();
        start.collapse(true);
        var done = args.html !== undefined ? doc.execCommand('insertHTML', false, cleanPastedHtml(String(args.html)))
                                           : doc.execCommand('insertText', false, String(args.text));
        if (done && selection.rangeCount) {
            var focus = selection.getRangeAt(0);
            var inserted = doc.createRange();
            inserted.setStart(start.startContainer, start.startOffset);
            inserted.setEnd(focus.endContainer, focus.endOffset);
            // The editor parses the cleaned text again, in a document where
            // scripting is on: what that parse made is cleaned once more,
            // before any of its events can run.
            if (args.html !== undefined && !inserted.collapsed) {
                var holder = inserted.commonAncestorContainer;
                if (holder.nodeType !== 1)
                    holder = holder.parentNode;
                var within = function (node) {
                    var around = doc.createRange();
                    around.selectNode(node);
                    return inserted.compareBoundaryPoints(Range.START_TO_START, around) <= 0
                        && inserted.compareBoundaryPoints(Range.END_TO_END, around) >= 0;
                };
                cleanPastedNodes(nodesBelow(holder, NodeFilter.SHOW_ELEMENT).filter(within),
                    nodesBelow(holder, NodeFilter.SHOW_COMMENT).filter(within));
            }
            if (!inserted.collapsed) {
                selection.removeAllRanges();
                selection.addRange(inserted);
            }
        }
        return { done: !!done };
    }

    // The body's text as a user reads it, and its markup.
    function bodyText(doc) {
        var body = doc.body;
        return { text: body ? body.innerText : '', html: body ? body.innerHTML : '' };
    }

    // Makes the body the lines, each a text node and a line break: text
    // handed in is never parsed as markup.
    function editSetLines(doc, args) {
        var body = doc.body;
        if (!body) {
            body = doc.createElement('body');
            doc.documentElement.appendChild(body);
        }
        while (body.firstChild)
            body.removeChild(body.firstChild);
        (args.lines || []).forEach(function (line) {
            body.appendChild(doc.createTextNode(String(line)));
            body.appendChild(doc.createElement('br'));
        });
        return { done: true };
    }

    var calls = {
        frame: function () { return {}; },
        snapshot: snapshot,
        images: images,
        subscribe: subscribe,
        unsubscribe: unsubscribe,
        highlightState: highlightState,
        highlightChange: highlightChange,
        wordsState: wordsState,
        wordsApply: wordsApply,
        hideFlash: hideFlash,
        pointInfo: pointInfo,
        showPicture: showPicture,
        editHook: editHook,
        editCommand: editCommand,
        editStates: editStates,
        outerHtml: outerHtml,
        editInsert: editInsert,
        bodyText: bodyText,
        editSetLines: editSetLines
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
        return function (name, detail) {
            detail = detail || {};
            if (isTop)
                withBridge(function (b) { b.documentEventDetail(key, name, JSON.stringify(detail)); });
            else
                window.parent.postMessage({ mark: MARK, op: 'event', path: key, name: name, detail: detail }, '*');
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
                withBridge(function (b) {
                    b.documentEventDetail(data.path, data.name, JSON.stringify(data.detail || {}));
                });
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
