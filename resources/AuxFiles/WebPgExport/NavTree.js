// The navigation tree of an exported site: each node's children sit in the
// element whose id is the node's id followed by "Nodes", hidden at first.

function DoExpandCollapse(button) {
    var nodeId = button.id.substring(0, button.id.length - "ECBtn".length);
    var children = document.getElementById(nodeId + "Nodes");
    if (!children)
        return;
    var open = children.style.display != "none";
    children.style.display = open ? "none" : "block";
    button.src = open ? "images/btnExpand.bmp" : "images/btnCollapse.bmp";
}

function NavigateTo(fileName, windowName) {
    window.open(fileName, windowName);
}
