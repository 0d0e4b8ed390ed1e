// jsdom has no canvas: getContext answers null, as a browser without the
// context kind does, instead of printing "not implemented" for every render.
HTMLCanvasElement.prototype.getContext = () => null;
